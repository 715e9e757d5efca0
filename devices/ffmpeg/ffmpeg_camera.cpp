#include "devices/ffmpeg/ffmpeg_camera.h"

#include <cerrno>
#include <chrono>
#include <utility>

namespace devices::ffmpeg {
namespace {

// How often the thread asks a camera that had no frame ready.
constexpr std::chrono::milliseconds kPollPeriod{4};

}  // namespace

CameraSource::CameraSource(std::string name, std::unique_ptr<MediaInput> input)
    : name_(std::move(name)), input_(std::move(input)) {
  worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

const GreyPicture& CameraSource::PictureAt(pc::Ticks) {
  latest_.CopyNewerTo(shown_);
  return shown_;
}

void CameraSource::Run(const std::stop_token& stop) {
  input_->StopWith(stop);
  const FramePtr frame(av_frame_alloc());
  if (!frame) return;
  GreyPicture picture;
  while (!stop.stop_requested()) {
    av_frame_unref(frame.get());
    const int result = input_->NextFrame(*frame);
    if (result == AVERROR(EAGAIN)) {
      if (!SleepUntil(stop, std::chrono::steady_clock::now() + kPollPeriod)) return;
      continue;
    }
    if (result < 0) return;  // unplugged or failed: the last picture stays
    if (scaler_.Convert(*frame, input_->SampleAspect(*frame), picture.luma)) {
      latest_.Publish(picture.luma);
    }
  }
}

}  // namespace devices::ffmpeg
