// One opened input (file, stream URL or capture device) and the decoder of
// its best video stream: decoded frames in order, each timed from the first.
// Every read that could block has a deadline and gives up on a stop request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "devices/ffmpeg/ffmpeg_handles.h"
#include "devices/pipe_writer.h"

namespace devices::ffmpeg {

inline constexpr std::chrono::seconds kOpenTimeout{10};  // opening and probing an input
inline constexpr std::chrono::seconds kReadTimeout{5};   // one packet
// Pictures larger than this are refused before they are decoded, so that a small file that
// declares a huge picture cannot take gigabytes.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr std::int64_t kMaxPicturePixels =
    static_cast<std::int64_t>(kMaxPictureSide) * kMaxPictureSide;
// Decoder threads: the picture shown is only 70 x 250 samples, and each thread holds frames
// of its own. With Options::frame_threads, kFrameThreads of them for pictures of up to
// kFrameThreadPixels.
inline constexpr int kMaxDecoderThreads = 2;
inline constexpr int kFrameThreads = 6;
inline constexpr std::int64_t kFrameThreadPixels = 1920 * 1088;

// The check every input's waits also give up on (see SetStopCheck in ffmpeg_source.h).
void SetInputStopCheck(bool (*check)());

// Whether a few more MiB of address space can be had right now: a failure that FFmpeg does
// not name (a bare -1, a scaler that cannot be made) is "out of memory" only when not.
bool MemoryToSpare();

class MediaInput {
 public:
  struct Options {
    const AVInputFormat* format = nullptr;  // nullptr: let FFmpeg probe
    bool single_file = false;   // the path names one file, never an image-sequence pattern
    bool nonblocking = false;   // reads return AVERROR(EAGAIN) rather than wait (cameras)
    bool probe_streams = true;  // read ahead at open to learn the streams
    bool low_delay = false;     // the decoder holds no frames back
    // Decodes several frames at once: for a video decoded ahead, which waits on the
    // decoder's throughput rather than on one frame.
    bool frame_threads = false;
  };

  // nullptr and `reason` (FFmpeg's words) when the input cannot be opened or holds no
  // video stream that FFmpeg can decode.
  static std::unique_ptr<MediaInput> Open(const std::string& url, const Options& options,
                                          std::string& reason);

  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // Decodes the next frame into `frame`: 0; AVERROR_EOF after the last one; AVERROR(EAGAIN)
  // when a non-blocking input has none yet; another AVERROR when the input fails.
  int NextFrame(AVFrame& frame);
  // The last frame's start and end, in microseconds from the first frame of the input.
  std::int64_t FrameTimeUs() const { return frame_time_us_; }
  std::int64_t FrameEndUs() const { return frame_end_us_; }
  // Why NextFrame returned `code`, in one phrase for an error line.
  std::string FailureText(int code) const;

  // Back to the first frame: seeks, or opens the input again where it cannot seek.
  // 0 or an AVERROR (the input is then unchanged).
  int Rewind();
  // Seeks to a key frame at or before `time_us` from the first frame. 0 or an AVERROR, also
  // where the container has no index to seek by (the input is then unchanged).
  int SeekBefore(std::int64_t time_us);

  // The input's duration in microseconds as its container gives it; 0 when unknown.
  std::int64_t DurationUs() const;
  // The shape of a pixel of `frame`: from the stream or the frame, 0/1 when unknown.
  AVRational SampleAspect(AVFrame& frame) const;

  // From now on waits also end as soon as `stop` is requested. Call it on the reading thread.
  void StopWith(std::stop_token stop) { interrupt_.stop = std::move(stop); }

 private:
  struct Interrupt {
    std::atomic<std::int64_t> deadline_ns{0};  // steady clock
    std::stop_token stop;
  };

  MediaInput(std::string url, const Options& options) : url_(std::move(url)), options_(options) {}
  int OpenInput();
  int OpenDecoder(const AVCodec* decoder, const AVStream& stream, CodecPtr& codec) const;
  int Reopen();
  int Decode(AVFrame& frame);
  bool TimestampsJump() const;
  void Arm(std::chrono::steady_clock::duration timeout);
  void Stamp(const AVFrame& frame);
  static int Interrupted(void* opaque);

  static constexpr int kNoWriter = FFERRTAG('N', 'W', 'R', 'T');  // a pipe nobody writes to

  const std::string url_;
  const Options options_;
  Interrupt interrupt_;
  PipeProbe pipe_;  // a named pipe's read end, which format_ reads as pipe:FD
  FormatPtr format_;
  CodecPtr codec_;
  PacketPtr packet_;
  int stream_index_ = -1;
  bool has_origin_ = false;
  std::int64_t origin_ = 0;                // the first frame's timestamp, in stream units
  std::int64_t default_frame_us_ = 40000;  // when a frame does not say how long it lasts
  std::int64_t frame_time_us_ = 0;
  std::int64_t frame_end_us_ = 0;
  int frames_since_start_ = 0;
  bool seeked_to_start_ = false;  // Rewind seeked rather than opened the input again
  int decode_error_ = 0;          // the last packet the decoder refused
};

}  // namespace devices::ffmpeg
