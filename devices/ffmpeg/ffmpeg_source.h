// Picture sources read through FFmpeg: still images, video files or stream
// URLs, and V4L2 cameras. Each turns its frames to grey and scales them to
// the field's picture area, keeping the source's aspect (letterboxed).
#pragma once

#include <memory>
#include <string>

#include "devices/picture_source.h"

namespace devices {

// From now on every wait on an input (opening, probing, reading) also gives up as soon as
// `check` returns true (nullptr: never); such an open fails with the reason "interrupted".
void SetStopCheck(bool (*check)());

// Each returns nullptr and sets `error` to a one-line reason (naming the source and
// FFmpeg's own words) when the source cannot be opened or holds no picture.
std::unique_ptr<PictureSource> OpenImageSource(const std::string& path, std::string& error);
// `paced`: the frame shown is the one whose time has come at the wall clock; otherwise at
// the machine clock, decoded in step so that two runs are identical. Loops at the end.
std::unique_ptr<PictureSource> OpenVideoSource(const std::string& url, bool paced,
                                               std::string& error);
std::unique_ptr<PictureSource> OpenCameraSource(const std::string& device, std::string& error);

}  // namespace devices
