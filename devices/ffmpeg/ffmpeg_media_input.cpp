#include "devices/ffmpeg/ffmpeg_media_input.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace devices::ffmpeg {
namespace {

// The decoder settings every decoder opened on an input gets, also those that
// avformat_find_stream_info opens to probe the streams. Slices only, unless `frame_threads`:
// frame threads hold frames of their own, hold frames back, and drop a decoder's errors (an
// allocation that failed would read as "no picture").
DictionaryPtr DecoderSettings(bool frame_threads = false) {
  AVDictionary* settings = nullptr;
  av_dict_set_int(&settings, "max_pixels", kMaxPicturePixels, 0);
  av_dict_set_int(&settings, "threads", frame_threads ? kFrameThreads : kMaxDecoderThreads, 0);
  av_dict_set(&settings, "thread_type", frame_threads ? "frame" : "slice", 0);
  return DictionaryPtr(settings);
}

bool TooLarge(std::int64_t width, std::int64_t height) {
  return width * height > kMaxPicturePixels;
}

// The size of the last picture a decoder refused for max_pixels, width << 32 | height; 0 for
// none. FFmpeg says it only in its log, and leaves the decoder's size at 0 x 0.
std::atomic<std::uint64_t> g_refused_size{0};

void NoteRefusal(std::uint64_t width, std::uint64_t height) {
  g_refused_size.store(width << 32 | height);
}

// The log callback: prints nothing, and notes what a decoder refused.
void NoteRefusals(void* context, int, const char* format, va_list args) {
  if (context == nullptr || std::strstr(format, "exceeds specified max pixel count") == nullptr) {
    return;
  }
  va_list copy;
  va_copy(copy, args);
  const unsigned width = va_arg(copy, unsigned);
  const unsigned height = va_arg(copy, unsigned);
  va_end(copy);
  NoteRefusal(width, height);
}

std::string TooLargeText(std::int64_t width, std::int64_t height) {
  return "its picture is " + std::to_string(width) + "x" + std::to_string(height) +
         ", larger than " + std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide);
}

// Why a picture was too large to decode, or "" when none was.
std::string RefusedText() {
  const std::uint64_t refused = g_refused_size.load();
  if (refused == 0) return "";
  return TooLargeText(static_cast<std::int64_t>(refused >> 32), refused & 0xFFFFFFFFu);
}

std::atomic<bool (*)()> g_stop_check{nullptr};

bool StopRequested() {
  const auto check = g_stop_check.load();
  return check != nullptr && check();
}

// FFmpeg's reason for `code`. Some decoders fail with a bare -1, which reads as "Operation
// not permitted"; mostly an allocation has failed, which holds if no memory is to spare.
std::string Reason(int code) {
  if (code == -1) return MemoryToSpare() ? "its decoder failed" : ErrorText(AVERROR(ENOMEM));
  // Our interrupt callback ended the wait: a stop request, or the deadline.
  if (code == AVERROR_EXIT) return StopRequested() ? "interrupted" : "no answer in time";
  return ErrorText(code);
}

}  // namespace

bool MemoryToSpare() {
  constexpr std::size_t kProbeBytes = 8 << 20;
  void* const probe = ::mmap(nullptr, kProbeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, kProbeBytes);
  return true;
}

void SetInputStopCheck(bool (*check)()) {
  g_stop_check.store(check);
}

void QuietLogs() {
  static const bool quiet = (av_log_set_callback(NoteRefusals), true);
  (void)quiet;
}

std::unique_ptr<MediaInput> MediaInput::Open(const std::string& url, const Options& options,
                                             std::string& reason) {
  std::unique_ptr<MediaInput> input(new MediaInput(url, options));
  input->packet_.reset(av_packet_alloc());
  g_refused_size.store(0);
  const int result = input->packet_ ? input->OpenInput() : AVERROR(ENOMEM);
  const std::string refused = result < 0 ? RefusedText() : "";
  if (result == kNoWriter) {
    reason = kPipeWithNoWriter;
  } else if (!refused.empty()) {
    reason = refused;
  } else if (result == AVERROR_STREAM_NOT_FOUND) {
    reason = "no video stream in it";
  } else if (result == AVERROR_DECODER_NOT_FOUND) {
    reason = "FFmpeg has no decoder for its video";
  } else if (result < 0) {
    reason = Reason(result);
  }
  return result < 0 ? nullptr : std::move(input);
}

int MediaInput::OpenInput() {
  // A pipe with a writer is read as a live stream, through the probe's read end; one with
  // none would hold the open.
  PipeProbe pipe(options_.format ? nullptr : url_.c_str());
  if (pipe.HasNoWriter()) return kNoWriter;
  const std::string url = pipe.Fd() >= 0 ? "pipe:" + std::to_string(pipe.Fd()) : url_;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return AVERROR(ENOMEM);
  raw->interrupt_callback = {&MediaInput::Interrupted, &interrupt_};
  if (options_.nonblocking) raw->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary* settings = nullptr;
  if (options_.single_file) av_dict_set(&settings, "pattern_type", "none", 0);
  Arm(kOpenTimeout);
  int result = avformat_open_input(&raw, url.c_str(), options_.format, &settings);
  av_dict_free(&settings);
  if (result < 0) return result;  // avformat_open_input has freed `raw`
  FormatPtr format(raw);

  if (options_.probe_streams) {
    std::vector<DictionaryPtr> owned;
    std::vector<AVDictionary*> per_stream;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      owned.push_back(DecoderSettings());
      per_stream.push_back(owned.back().get());
    }
    Arm(kOpenTimeout);
    result = avformat_find_stream_info(format.get(), per_stream.data());
    for (auto& dictionary : owned) (void)dictionary.release();  // FFmpeg may have replaced it
    for (AVDictionary*& dictionary : per_stream) av_dict_free(&dictionary);
    if (result < 0) return result;
  }
  const AVCodec* decoder = nullptr;
  const int stream_index =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_index < 0) return stream_index;
  AVStream* const stream = format->streams[stream_index];
  CodecPtr codec;
  result = OpenDecoder(decoder, *stream, codec);
  if (result < 0) return result;

  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != stream_index) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVRational rate = av_guess_frame_rate(format.get(), stream, nullptr);
  if (rate.num > 0 && rate.den > 0)
    default_frame_us_ = av_rescale(AV_TIME_BASE, rate.den, rate.num);

  format_ = std::move(format);
  pipe_ = std::move(pipe);
  codec_ = std::move(codec);
  stream_index_ = stream_index;
  return 0;
}

int MediaInput::OpenDecoder(const AVCodec* decoder, const AVStream& stream, CodecPtr& codec) const {
  codec.reset(avcodec_alloc_context3(decoder));
  if (!codec) return AVERROR(ENOMEM);
  int result = avcodec_parameters_to_context(codec.get(), stream.codecpar);
  if (result < 0) return result;
  if (TooLarge(codec->width, codec->height)) {
    NoteRefusal(static_cast<unsigned>(codec->width), static_cast<unsigned>(codec->height));
    return AVERROR(EINVAL);
  }
  codec->pkt_timebase = stream.time_base;
  if (options_.low_delay) codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // H.264's deblocking filter smooths block edges a few samples wide. Averaged down to the
  // 70 x 250 grey picture they hardly show: leaving the filter out moves a recorded pixel by
  // one of the digitiser's grey levels now and then (0.5 % of them for bench/run's test
  // video, where it saves a sixth of the decoding). A lossless stream (quantiser 0) is never
  // filtered, so its pictures stay exact.
  if (codec->codec_id == AV_CODEC_ID_H264) codec->skip_loop_filter = AVDISCARD_ALL;
  // Each frame thread holds a picture of its own: beyond full HD, slices only.
  DictionaryPtr settings = DecoderSettings(
      options_.frame_threads && std::int64_t{codec->width} * codec->height <= kFrameThreadPixels);
  AVDictionary* raw = settings.release();
  result = avcodec_open2(codec.get(), decoder, &raw);
  av_dict_free(&raw);
  // A decoder thread that cannot be started has no memory for its stack.
  return result == AVERROR(EAGAIN) ? AVERROR(ENOMEM) : result;
}

int MediaInput::NextFrame(AVFrame& frame) {
  int result = Decode(frame);
  if (result == AVERROR_EOF && seeked_to_start_ && frames_since_start_ == 0) {
    // The seek to the start found nothing to decode: start the input again instead.
    seeked_to_start_ = false;
    if (Reopen() == 0) result = Decode(frame);
  }
  if (result == 0) ++frames_since_start_;
  return result;
}

int MediaInput::Decode(AVFrame& frame) {
  for (;;) {
    int result = avcodec_receive_frame(codec_.get(), &frame);
    if (result == 0) {
      Stamp(frame);
      return 0;
    }
    if (result != AVERROR(EAGAIN)) return result;  // drained, or the decoder failed

    Arm(kReadTimeout);
    result = av_read_frame(format_.get(), packet_.get());
    if (result == AVERROR_EOF) {
      avcodec_send_packet(codec_.get(), nullptr);  // let the decoder give what it holds
      continue;
    }
    if (result < 0) return result;
    if (packet_->stream_index == stream_index_) {
      result = avcodec_send_packet(codec_.get(), packet_.get());
      if (result < 0) decode_error_ = result;  // a damaged packet: go on with the next
    }
    av_packet_unref(packet_.get());
  }
}

void MediaInput::Stamp(const AVFrame& frame) {
  const AVRational time_base = format_->streams[stream_index_]->time_base;
  const std::int64_t timestamp = frame.best_effort_timestamp;
  if (timestamp != AV_NOPTS_VALUE) {
    if (!has_origin_) {
      has_origin_ = true;
      origin_ = timestamp;
    }
    frame_time_us_ = av_rescale_q(SaturatingAdd(timestamp, -origin_), time_base, AV_TIME_BASE_Q);
  } else {
    frame_time_us_ = frame_end_us_;  // no timestamp: it follows the previous frame
  }
  const std::int64_t length_us = frame.pkt_duration > 0
                                     ? av_rescale_q(frame.pkt_duration, time_base, AV_TIME_BASE_Q)
                                     : default_frame_us_;
  frame_end_us_ = SaturatingAdd(frame_time_us_, length_us);
}

std::string MediaInput::FailureText(int code) const {
  // The decoder refuses such a picture with a bare "Invalid argument", or none at all.
  if (const std::string refused = RefusedText(); !refused.empty()) return refused;
  if (code != AVERROR_EOF) return Reason(code);
  return decode_error_ < 0 ? Reason(decode_error_) : "no picture in it";
}

int MediaInput::Rewind() {
  const AVStream* const stream = format_->streams[stream_index_];
  const std::int64_t start = has_origin_                            ? origin_
                             : stream->start_time != AV_NOPTS_VALUE ? stream->start_time
                                                                    : 0;
  Arm(kReadTimeout);
  // Where timestamps may jump (MPEG transport and program streams), a seek by time can land
  // past the first key frame; byte 0 is the start for sure.
  const int result =
      TimestampsJump()
          ? avformat_seek_file(format_.get(), -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE)
          : avformat_seek_file(format_.get(), stream_index_, INT64_MIN, start, start, 0);
  if (result < 0) return Reopen();  // pipes and live streams cannot seek
  avcodec_flush_buffers(codec_.get());
  frame_end_us_ = 0;
  frames_since_start_ = 0;
  seeked_to_start_ = true;
  return 0;
}

int MediaInput::Reopen() {
  const int result = OpenInput();
  if (result < 0) return result;
  has_origin_ = false;  // a live stream's times start again too
  frame_end_us_ = 0;
  frames_since_start_ = 0;
  seeked_to_start_ = false;
  return 0;
}

int MediaInput::SeekBefore(std::int64_t time_us) {
  if (TimestampsJump()) return AVERROR(ENOSYS);  // no key frame index to land on
  const AVRational time_base = format_->streams[stream_index_]->time_base;
  const std::int64_t target =
      SaturatingAdd(origin_, av_rescale_q(time_us, AV_TIME_BASE_Q, time_base));
  Arm(kReadTimeout);
  const int result = avformat_seek_file(format_.get(), stream_index_, INT64_MIN, target, target, 0);
  if (result < 0) return result;
  avcodec_flush_buffers(codec_.get());
  frame_end_us_ = time_us;
  return 0;
}

std::int64_t MediaInput::DurationUs() const {
  // A duration the container states (Matroska's, MP4's) runs from time 0: for a video whose
  // times start late it is the last frame's end, and its length that less its start. One
  // estimated from the timestamps (MPEG-TS) is a length already.
  const std::int64_t start = format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0;
  const bool from_zero = format_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
  auto length = [&](std::int64_t duration) {
    return from_zero && start > 0 && duration > start ? duration - start : duration;
  };
  if (format_->duration > 0) return length(format_->duration);
  const AVStream* const stream = format_->streams[stream_index_];
  if (stream->duration > 0)
    return length(av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q));
  return 0;
}

AVRational MediaInput::SampleAspect(AVFrame& frame) const {
  return av_guess_sample_aspect_ratio(format_.get(), format_->streams[stream_index_], &frame);
}

bool MediaInput::TimestampsJump() const {
  return (format_->iformat->flags & AVFMT_TS_DISCONT) != 0;
}

void MediaInput::Arm(std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  interrupt_.deadline_ns.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
}

int MediaInput::Interrupted(void* opaque) {
  const auto& interrupt = *static_cast<const Interrupt*>(opaque);
  if (interrupt.stop.stop_requested() || StopRequested()) return 1;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() >
         interrupt.deadline_ns.load();
}

}  // namespace devices::ffmpeg
