// A video shown in step with the wall clock: a background thread decodes
// ahead and hands over each frame when its time comes, looping over the
// file's duration; PictureAt only takes the newest, so a slow source never
// stalls the machine.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "devices/ffmpeg/ffmpeg_decode_thread.h"
#include "devices/ffmpeg/ffmpeg_first_picture.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

class PacedVideoSource final : public PictureSource {
 public:
  // The first picture shows from now on; the rest follow at the video's own rate.
  PacedVideoSource(std::string name, FirstPicture first);

  std::string Name() const override { return name_; }
  const GreyPicture& PictureAt(pc::Ticks now) override;
  std::int64_t LengthUs() const override { return length_us_; }

 private:
  void Run(const std::stop_token& stop);

  const std::string name_;
  const std::int64_t length_us_;       // as the file says; 0 when it does not
  std::unique_ptr<MediaInput> input_;  // the thread's alone once it runs
  GreyScaler scaler_;                  // the thread's alone once it runs
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  LatestPicture latest_;
  GreyPicture shown_;
  std::jthread worker_;  // last: stopped and joined before the members it uses go
};

}  // namespace devices::ffmpeg
