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
      picture_(std::move(first.picture)),
      length_us_(first.input->DurationUs()),
      period_us_(length_us_),
      last_end_us_(first.input->FrameEndUs()),
      ahead_(std::make_unique<DecodeAhead>(std::move(first.input), std::move(first.scaler))) {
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
  if (moved && shown_.grey) {
    picture_.luma.swap(shown_.luma);  // shown_ is read only here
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
    shown_ = std::move(next_);
    shown_time_us_ = next_time_us_;
    moved = true;
    DecodeNext();
  }
  return moved;
}

bool SteppedVideoSource::Restart(std::int64_t position_us) {
  bool seeked = false;
  const int result = ahead_->Reposition([&](MediaInput& input) {
    int moved = -1;
    if (position_us >= kSeekAheadUs) {
      moved = input.SeekBefore(position_us);
      seeked = moved >= 0;
    }
    return moved < 0 ? input.Rewind() : moved;
  });
  frames_since_start_ = seeked ? -1 : 0;
  if (result < 0) {
    frozen_ = true;
    return false;
  }
  DecodeNext();
  if (!has_next_) return false;
  // Shown even if a seek landed after `position_us`: better than a frame from elsewhere.
  shown_ = std::move(next_);
  shown_time_us_ = next_time_us_;
  DecodeNext();
  return true;
}

void SteppedVideoSource::DecodeNext() {
  next_ = ahead_->Next();
  has_next_ = next_.result == 0;
  if (has_next_) {
    next_time_us_ = next_.time_us;
    last_end_us_ = next_.end_us;
    if (frames_since_start_ >= 0) ++frames_since_start_;
    return;
  }
  // At the end of an input of one frame (a still) or none, or when it failed, nothing more
  // will come: keep the last picture.
  if (next_.result != AVERROR_EOF || (frames_since_start_ >= 0 && frames_since_start_ <= 1)) {
    frozen_ = true;
  }
}

}  // namespace devices::ffmpeg
