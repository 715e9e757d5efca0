// Opening a file or stream up to its first picture, the check that image and
// video sources make before anything runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devices/ffmpeg/ffmpeg_grey_scaler.h"
#include "devices/ffmpeg/ffmpeg_media_input.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

struct FirstPicture {
  std::unique_ptr<MediaInput> input;  // positioned just after the first frame
  GreyScaler scaler;
  GreyPicture picture;  // the first frame, serial 1
};

// nullopt and `error` = "NAME: reason" when `url` cannot be opened, holds no video or
// image stream, or its first frame cannot be decoded or turned to grey.
std::optional<FirstPicture> OpenFirstPicture(const std::string& name, const std::string& url,
                                             const MediaInput::Options& options,
                                             std::string& error);

}  // namespace devices::ffmpeg
