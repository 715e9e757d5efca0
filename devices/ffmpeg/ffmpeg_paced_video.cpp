#include "devices/ffmpeg/ffmpeg_paced_video.h"

#include <algorithm>
#include <utility>

namespace devices::ffmpeg {
namespace {

// Further behind than this (a decoder slower than the video), the schedule moves on
// rather than show every late frame at once.
constexpr std::chrono::milliseconds kMaxLag{500};

// A time from a file as a steady-clock span: held within a hundred years either way, so that
// a huge timestamp means "not for a long while" rather than an overflow.
std::chrono::steady_clock::duration Span(std::int64_t us) {
  constexpr std::int64_t kFarUs = 100LL * 365 * 24 * 3600 * 1'000'000;
  return std::chrono::microseconds(std::clamp(us, -kFarUs, kFarUs));
}

}  // namespace

PacedVideoSource::PacedVideoSource(std::string name, FirstPicture first)
    : name_(std::move(name)),
      length_us_(first.input->DurationUs()),
      input_(std::move(first.input)),
      scaler_(std::move(first.scaler)),
      shown_(std::move(first.picture)) {
  latest_.Publish(shown_.luma);
  latest_.CopyNewerTo(shown_);
  worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

const GreyPicture& PacedVideoSource::PictureAt(pc::Ticks) {
  latest_.CopyNewerTo(shown_);
  return shown_;
}

void PacedVideoSource::Run(const std::stop_token& stop) {
  using Clock = std::chrono::steady_clock;
  input_->StopWith(stop);
  const FramePtr frame(av_frame_alloc());
  if (!frame) return;
  GreyPicture picture;
  Clock::time_point pass_start = start_;  // when the first frame of this pass is due
  int frames_in_pass = 1;
  std::int64_t last_end_us = input_->FrameEndUs();
  while (!stop.stop_requested()) {
    av_frame_unref(frame.get());
    const int result = input_->NextFrame(*frame);
    if (result == AVERROR_EOF) {
      if (frames_in_pass <= 1) return;  // a still picture, or nothing more to show
      const std::int64_t period_us = input_->DurationUs() > 0 ? input_->DurationUs() : last_end_us;
      pass_start += Span(period_us);
      if (input_->Rewind() < 0) return;
      frames_in_pass = 0;
      continue;
    }
    if (result < 0) return;  // the stream failed: the last picture stays
    ++frames_in_pass;
    last_end_us = input_->FrameEndUs();

    Clock::time_point due = pass_start + Span(input_->FrameTimeUs());
    const Clock::time_point now = Clock::now();
    if (now - due > kMaxLag) {
      pass_start += now - due;
      due = now;
    }
    if (!SleepUntil(stop, due)) return;
    if (scaler_.Convert(*frame, input_->SampleAspect(*frame), picture.luma)) {
      latest_.Publish(picture.luma);
    }
  }
}

}  // namespace devices::ffmpeg
