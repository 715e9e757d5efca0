#include "devices/ffmpeg/ffmpeg_stepped_video.h"

#include <algorithm>
#include <utility>

namespace devices::ffmpeg {
namespace {

// A jump of the machine clock further than this seeks rather than decodes every frame.
constexpr std::int64_t kSeekAheadUs = 5 * 1000 * 1000;

}  // namespace

SteppedVideoSource::SteppedVideoSource(std::string name, FirstPicture first)
    : name_(std::move(name)),
      input_(std::move(first.input)),
      scaler_(std::move(first.scaler)),
      picture_(std::move(first.picture)),
      shown_(av_frame_alloc()),
      next_(av_frame_alloc()) {
  period_us_ = input_->DurationUs();
  last_end_us_ = input_->FrameEndUs();
  if (!shown_ || !next_) {
    frozen_ = true;
    return;
  }
  DecodeNext();
}

const GreyPicture& SteppedVideoSource::PictureAt(pc::Ticks now) {
  if (frozen_) return picture_;
  bool moved = Advance(LoopPosition(now));
  if (!has_next_ && period_us_ == 0 && !frozen_) {
    // The container did not say how long it is: the end of the last frame does.
    period_us_ = std::max<std::int64_t>(last_end_us_, 1);
    moved = Advance(LoopPosition(now)) || moved;
  }
  if (moved && scaler_.Convert(*shown_, input_->SampleAspect(*shown_), picture_.luma)) {
    ++picture_.serial;
  }
  return picture_;
}

std::int64_t SteppedVideoSource::LoopPosition(pc::Ticks now) const {
  const std::int64_t now_us = std::max<pc::Ticks>(now, 0) / pc::kTicksPerUs;
  return period_us_ > 0 ? now_us % period_us_ : now_us;
}

bool SteppedVideoSource::Advance(std::int64_t position_us) {
  bool moved = false;
  if (position_us < shown_time_us_ ||
      (has_next_ && position_us > SaturatingAdd(next_time_us_, kSeekAheadUs))) {
    moved = Restart(position_us);
  }
  while (!frozen_ && has_next_ && next_time_us_ <= position_us) {
    std::swap(shown_, next_);
    shown_time_us_ = next_time_us_;
    moved = true;
    DecodeNext();
  }
  return moved;
}

bool SteppedVideoSource::Restart(std::int64_t position_us) {
  int result = -1;
  if (position_us >= kSeekAheadUs) {
    result = input_->SeekBefore(position_us);
    frames_since_start_ = -1;
  }
  if (result < 0) {
    result = input_->Rewind();
    frames_since_start_ = 0;
  }
  if (result < 0) {
    frozen_ = true;
    return false;
  }
  DecodeNext();
  if (!has_next_) return false;
  // Shown even if a seek landed after `position_us`: better than a frame from elsewhere.
  std::swap(shown_, next_);
  shown_time_us_ = next_time_us_;
  DecodeNext();
  return true;
}

void SteppedVideoSource::DecodeNext() {
  av_frame_unref(next_.get());
  const int result = input_->NextFrame(*next_);
  has_next_ = result == 0;
  if (has_next_) {
    next_time_us_ = input_->FrameTimeUs();
    last_end_us_ = input_->FrameEndUs();
    if (frames_since_start_ >= 0) ++frames_since_start_;
    return;
  }
  // At the end of an input of one frame (a still) or none, or when it failed, nothing more
  // will come: keep the last picture.
  if (result != AVERROR_EOF || (frames_since_start_ >= 0 && frames_since_start_ <= 1)) {
    frozen_ = true;
  }
}

}  // namespace devices::ffmpeg
