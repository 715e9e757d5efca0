// A V4L2 camera through libavdevice: a background thread reads and converts
// each frame as it comes; PictureAt gives the newest. Black until the first.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "devices/ffmpeg/ffmpeg_decode_thread.h"
#include "devices/ffmpeg/ffmpeg_grey_scaler.h"
#include "devices/ffmpeg/ffmpeg_media_input.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

class CameraSource final : public PictureSource {
 public:
  // `input` must have been opened non-blocking, so that the thread can always be stopped.
  CameraSource(std::string name, std::unique_ptr<MediaInput> input);

  std::string Name() const override { return name_; }
  const GreyPicture& PictureAt(pc::Ticks now) override;

 private:
  void Run(const std::stop_token& stop);

  const std::string name_;
  std::unique_ptr<MediaInput> input_;  // the thread's alone
  GreyScaler scaler_;                  // the thread's alone
  LatestPicture latest_;
  GreyPicture shown_;
  std::jthread worker_;  // last: stopped and joined before the members it uses go
};

}  // namespace devices::ffmpeg
