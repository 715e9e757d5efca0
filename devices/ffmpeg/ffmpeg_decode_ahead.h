// Decoding a video ahead of the machine: one thread decodes, others turn the
// frames to grey, while the machine runs; frames are handed over in the file's
// order, so that the pictures are the same whatever the timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/ffmpeg/ffmpeg_grey_scaler.h"
#include "devices/ffmpeg/ffmpeg_media_input.h"

namespace devices::ffmpeg {

class DecodeAhead {
 public:
  // Threads that turn frames to grey: scaling a large frame down takes about as long as
  // decoding it on one of the decoder's threads, so that one grey thread would hold back a
  // video imported at full speed.
  static constexpr std::size_t kGreyThreads = 3;

  struct Frame {
    int result = 0;  // 0: a frame; else what NextFrame gave (the end, or a failure)
    std::int64_t time_us = 0;
    std::int64_t end_us = 0;
    bool grey = false;  // it was turned to grey, into `luma`
    std::vector<std::uint8_t> luma;
  };

  // Starts decoding from where `input` stands. Throws std::system_error when a thread
  // cannot start.
  DecodeAhead(std::unique_ptr<MediaInput> input, GreyScaler scaler);
  ~DecodeAhead();  // stops and joins the threads
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The next frame in the file's order, waiting for it if it is not ready yet. After a
  // frame whose result is not 0 come only frames with that result, until Reposition.
  Frame Next();
  // Parks the threads, throws away what they did ahead, runs `move` on the input (a seek
  // or a rewind) and decodes on from there. Gives what `move` gave.
  int Reposition(const std::function<int(MediaInput&)>& move);

 private:
  // A frame as decoded, before it is turned to grey.
  struct Decoded {
    int result = 0;
    std::int64_t time_us = 0;
    std::int64_t end_us = 0;
    AVRational aspect{0, 1};
    FramePtr frame;
  };

  // A place in the file's order, filled when its frame is grey.
  struct Slot {
    bool filled = false;
    Frame frame;
  };

  void Decode(const std::stop_token& stop);
  void TurnGrey(const std::stop_token& stop, GreyScaler& scaler);
  Decoded DecodeOne();
  void Done();  // a thread's work handed over, under the lock
  static Frame GreyOf(Decoded& decoded, GreyScaler& scaler);

  std::unique_ptr<MediaInput> input_;  // the decoding thread's, but while parked
  std::vector<GreyScaler> scalers_;    // one for each grey thread
  std::mutex mutex_;
  std::condition_variable_any decoder_may_go_;  // room ahead, or the park has ended
  std::condition_variable_any grey_may_go_;     // a decoded frame, room, or the park's end
  std::condition_variable_any front_filled_;    // the first place in `ready_` is filled
  std::condition_variable_any idle_;            // `busy_` came to 0 while parked
  std::deque<Decoded> decoded_;                 // a few frames, waiting for a grey thread
  std::deque<Slot> ready_;                      // in the file's order, waiting for Next
  std::uint64_t first_slot_ = 0;                // the number of ready_.front() since the start
  bool ended_ = false;                          // the last frame decoded ended the input
  bool parked_ = false;                         // asked to keep off the input and the queues
  int busy_ = 0;                                // threads working off the lock
  // Last: they stop before the members they use go.
  std::jthread decoder_;
  std::vector<std::jthread> greyers_;
};

}  // namespace devices::ffmpeg
