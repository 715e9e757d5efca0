// A video shown in step with the machine clock: the frame whose time has come
// at machine time `now`, looped over the file's duration and decoded before
// PictureAt returns, so the same `now` values always give the same pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/ffmpeg/ffmpeg_first_picture.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

class SteppedVideoSource final : public PictureSource {
 public:
  SteppedVideoSource(std::string name, FirstPicture first);

  std::string Name() const override { return name_; }
  const GreyPicture& PictureAt(pc::Ticks now) override;

 private:
  // Where machine time `now` falls in the loop, in microseconds from the first frame.
  std::int64_t LoopPosition(pc::Ticks now) const;
  // Moves the shown frame on to the one whose time has come at `position_us`. True if it moved.
  bool Advance(std::int64_t position_us);
  // Seeks to `position_us` (to the start when near it) and shows the first frame found there.
  bool Restart(std::int64_t position_us);
  void DecodeNext();

  std::string name_;
  std::unique_ptr<MediaInput> input_;
  GreyScaler scaler_;
  GreyPicture picture_;
  FramePtr shown_;  // the decoded frame in `picture_`, once it is not the first frame
  FramePtr next_;   // the frame after it, when `has_next_`
  bool has_next_ = false;
  bool frozen_ = false;  // nothing will change any more: one picture only, or the input failed
  std::int64_t shown_time_us_ = 0;
  std::int64_t next_time_us_ = 0;
  std::int64_t last_end_us_ = 0;  // where the last decoded frame ends
  std::int64_t period_us_ = 0;    // the loop; 0 until known
  int frames_since_start_ = 1;    // frames decoded since the input's first; -1 after a seek
};

}  // namespace devices::ffmpeg
