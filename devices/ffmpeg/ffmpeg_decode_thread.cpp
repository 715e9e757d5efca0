#include "devices/ffmpeg/ffmpeg_decode_thread.h"

#include <condition_variable>

namespace devices::ffmpeg {

void LatestPicture::Publish(const std::vector<std::uint8_t>& luma) {
  const std::scoped_lock lock(mutex_);
  latest_.luma = luma;
  ++latest_.serial;
}

void LatestPicture::CopyNewerTo(GreyPicture& shown) const {
  const std::scoped_lock lock(mutex_);
  if (shown.serial != latest_.serial) shown = latest_;
}

bool SleepUntil(const std::stop_token& stop, std::chrono::steady_clock::time_point until) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace devices::ffmpeg
