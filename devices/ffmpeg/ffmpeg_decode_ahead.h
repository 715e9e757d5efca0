// Decoding a video ahead of the machine: one thread decodes, another turns each
// frame to grey, while the machine runs; frames are handed over in the file's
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

  void Decode(const std::stop_token& stop);
  void TurnGrey(const std::stop_token& stop);
  Decoded DecodeOne();
  Frame GreyOf(Decoded& decoded);

  std::unique_ptr<MediaInput> input_;  // the decoding thread's, but while parked
  GreyScaler scaler_;                  // the grey thread's
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Decoded> decoded_;  // a frame or two, waiting for the grey thread
  std::deque<Frame> ready_;      // grey, waiting for Next
  bool ended_ = false;           // the last frame decoded ended the input
  bool parked_ = false;          // asked to keep off the input and the queues
  int busy_ = 0;                 // threads working off the lock
  // Last: they stop before the members they use go.
  std::jthread decoder_;
  std::jthread greyer_;
};

}  // namespace devices::ffmpeg
