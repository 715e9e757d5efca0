#include "devices/ffmpeg/ffmpeg_decode_ahead.h"

#include <pthread.h>

#include <new>
#include <utility>

namespace devices::ffmpeg {
namespace {

// Grey pictures ready ahead at most: enough that the machine seldom waits on a frame
// slower than the others, and a few kilobytes each.
constexpr std::size_t kReadyAhead = 8;
// Decoded frames waiting for a grey thread at most: each holds a whole picture.
constexpr std::size_t kDecodedAhead = 2;

DecodeAhead::Frame Ended(int result) {
  DecodeAhead::Frame frame;
  frame.result = result;
  return frame;
}

}  // namespace

DecodeAhead::DecodeAhead(std::unique_ptr<MediaInput> input, GreyScaler scaler)
    : input_(std::move(input)) {
  scalers_.reserve(kGreyThreads);  // the threads hold references into it
  scalers_.push_back(std::move(scaler));
  scalers_.resize(kGreyThreads);
  decoder_ = std::jthread([this](std::stop_token stop) { Decode(stop); });
  greyers_.reserve(kGreyThreads);
  for (GreyScaler& s : scalers_) {
    greyers_.emplace_back([this, &s](std::stop_token stop) { TurnGrey(stop, s); });
  }
}

DecodeAhead::~DecodeAhead() {
  decoder_.request_stop();  // also ends a read that waits, through the input's interrupt
  for (std::jthread& greyer : greyers_) greyer.request_stop();
}

DecodeAhead::Frame DecodeAhead::Next() {
  std::unique_lock lock(mutex_);
  front_filled_.wait(lock, [this] { return !ready_.empty() && ready_.front().filled; });
  // The frame that ended the input stays, so that asking again gives the same answer.
  if (ready_.front().frame.result != 0) return Ended(ready_.front().frame.result);
  Frame frame = std::move(ready_.front().frame);
  ready_.pop_front();
  ++first_slot_;
  decoder_may_go_.notify_one();
  grey_may_go_.notify_one();
  return frame;
}

int DecodeAhead::Reposition(const std::function<int(MediaInput&)>& move) {
  std::unique_lock lock(mutex_);
  parked_ = true;
  idle_.wait(lock, [this] { return busy_ == 0; });
  decoded_.clear();
  ready_.clear();
  ended_ = false;
  const int result = move(*input_);  // the threads keep off the input while parked
  parked_ = false;
  decoder_may_go_.notify_one();
  grey_may_go_.notify_all();
  return result;
}

// Each thread takes its work under the lock, does it off the lock counted in `busy_`, and
// hands the result over under the lock before it stops counting, so that Reposition, which
// waits for `busy_` to be 0, clears queues that nothing will write to. A grey thread takes
// the next place in `ready_` with its frame, so that frames greyed out of turn keep the
// file's order. Each kind of waiter has a condition of its own and is woken only when what
// it waits for may have come: waking every thread at every change cost a context switch
// each, thousands in a second of video.
void DecodeAhead::Decode(const std::stop_token& stop) {
  pthread_setname_np(pthread_self(), "video decode");
  input_->StopWith(stop);
  std::unique_lock lock(mutex_);
  while (decoder_may_go_.wait(lock, stop, [this] {
    return !parked_ && !ended_ && decoded_.size() < kDecodedAhead &&
           decoded_.size() + ready_.size() < kReadyAhead;
  })) {
    ++busy_;
    lock.unlock();
    Decoded decoded = DecodeOne();
    lock.lock();
    Done();
    ended_ = decoded.result != 0;
    decoded_.push_back(std::move(decoded));
    grey_may_go_.notify_one();
  }
}

void DecodeAhead::TurnGrey(const std::stop_token& stop, GreyScaler& scaler) {
  pthread_setname_np(pthread_self(), "video grey");
  std::unique_lock lock(mutex_);
  while (grey_may_go_.wait(lock, stop, [this] {
    return !parked_ && !decoded_.empty() && ready_.size() < kReadyAhead;
  })) {
    Decoded decoded = std::move(decoded_.front());
    decoded_.pop_front();
    decoder_may_go_.notify_one();
    const std::uint64_t slot = first_slot_ + ready_.size();
    ready_.emplace_back();
    ++busy_;
    lock.unlock();
    Frame grey = GreyOf(decoded, scaler);
    decoded.frame.reset();
    lock.lock();
    Done();
    Slot& place = ready_[slot - first_slot_];
    place.frame = std::move(grey);
    place.filled = true;
    if (slot == first_slot_) front_filled_.notify_one();
  }
}

void DecodeAhead::Done() {
  --busy_;
  if (parked_ && busy_ == 0) idle_.notify_all();
}

DecodeAhead::Decoded DecodeAhead::DecodeOne() {
  Decoded decoded;
  decoded.frame.reset(av_frame_alloc());
  if (!decoded.frame) {
    decoded.result = AVERROR(ENOMEM);
    return decoded;
  }
  decoded.result = input_->NextFrame(*decoded.frame);
  if (decoded.result != 0) return decoded;
  decoded.time_us = input_->FrameTimeUs();
  decoded.end_us = input_->FrameEndUs();
  decoded.aspect = input_->SampleAspect(*decoded.frame);
  return decoded;
}

DecodeAhead::Frame DecodeAhead::GreyOf(Decoded& decoded, GreyScaler& scaler) {
  if (decoded.result != 0) return Ended(decoded.result);
  Frame grey;
  try {
    grey.time_us = decoded.time_us;
    grey.end_us = decoded.end_us;
    grey.grey = scaler.Convert(*decoded.frame, decoded.aspect, grey.luma);
  } catch (const std::bad_alloc&) {
    grey = Ended(AVERROR(ENOMEM));
  }
  return grey;
}

}  // namespace devices::ffmpeg
