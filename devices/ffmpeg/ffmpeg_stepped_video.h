// A video shown in step with the machine clock: the frame whose time has come
// at machine time `now`, looped over the file's duration. Frames are decoded
// ahead on a thread, but PictureAt waits for the one it needs, so the same
// `now` values always give the same pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/ffmpeg/ffmpeg_decode_ahead.h"
#include "devices/ffmpeg/ffmpeg_first_picture.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

class SteppedVideoSource final : public PictureSource {
 public:
  SteppedVideoSource(std::string name, FirstPicture first);

  std::string Name() const override { return name_; }
  const GreyPicture& PictureAt(pc::Ticks now) override;
  std::int64_t LengthUs() const override { return length_us_; }

 private:
  // Where machine time `now` falls in the loop, in microseconds from the first frame.
  std::int64_t LoopPosition(pc::Ticks now) const;
  // Moves the shown frame on to the one whose time has come at `position_us`. True if it moved.
  bool Advance(std::int64_t position_us);
  // Seeks to `position_us` (to the start when near it) and shows the first frame found there.
  bool Restart(std::int64_t position_us);
  void DecodeNext();

  std::string name_;
  GreyPicture picture_;
  const std::int64_t length_us_;  // as the file says; 0 when it does not
  std::int64_t period_us_ = 0;    // the loop; 0 until known
  std::int64_t last_end_us_ = 0;  // where the last decoded frame ends
  std::unique_ptr<DecodeAhead> ahead_;
  DecodeAhead::Frame shown_;  // the frame in `picture_`, once it is not the first frame
  DecodeAhead::Frame next_;   // the frame after it, when `has_next_`
  bool has_next_ = false;
  bool frozen_ = false;  // nothing will change any more: one picture only, or the input failed
  std::int64_t shown_time_us_ = 0;
  std::int64_t next_time_us_ = 0;
  int frames_since_start_ = 1;  // frames decoded since the input's first; -1 after a seek
};

}  // namespace devices::ffmpeg
