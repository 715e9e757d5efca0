// What a background decoding thread shares with PictureAt: the newest
// picture, handed over under a lock, and a sleep that a stop request ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

#include "devices/picture_source.h"

namespace devices::ffmpeg {

class LatestPicture {
 public:
  // Makes `luma` (kPictureSamples x kPictureLines) the newest picture, with a new serial.
  void Publish(const std::vector<std::uint8_t>& luma);
  // Copies the newest picture into `shown` unless `shown` already is it. Never waits long.
  void CopyNewerTo(GreyPicture& shown) const;

 private:
  mutable std::mutex mutex_;
  GreyPicture latest_;
};

// Sleeps until `until` or a stop request. True when the thread should go on.
bool SleepUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until);

}  // namespace devices::ffmpeg
