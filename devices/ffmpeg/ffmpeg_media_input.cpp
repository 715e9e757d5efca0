#include "devices/ffmpeg/ffmpeg_media_input.h"

#include <cerrno>
#include <climits>

namespace devices::ffmpeg {

std::unique_ptr<MediaInput> MediaInput::Open(const std::string& url, const Options& options,
                                             std::string& reason) {
  std::unique_ptr<MediaInput> input(new MediaInput(url, options));
  input->packet_.reset(av_packet_alloc());
  const int result = input->packet_ ? input->OpenInput() : AVERROR(ENOMEM);
  if (result == kNoWriter) {
    reason = kPipeWithNoWriter;
  } else if (result == AVERROR_STREAM_NOT_FOUND) {
    reason = "no video stream in it";
  } else if (result == AVERROR_DECODER_NOT_FOUND) {
    reason = "FFmpeg has no decoder for its video";
  } else if (result < 0) {
    reason = ErrorText(result);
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
    Arm(kOpenTimeout);
    result = avformat_find_stream_info(format.get(), nullptr);
    if (result < 0) return result;
  }
  const AVCodec* decoder = nullptr;
  const int stream_index =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_index < 0) return stream_index;
  AVStream* const stream = format->streams[stream_index];

  CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec) return AVERROR(ENOMEM);
  result = avcodec_parameters_to_context(codec.get(), stream->codecpar);
  if (result < 0) return result;
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = 0;  // as many as the host has
  if (options_.low_delay) {
    codec->thread_type = FF_THREAD_SLICE;
    codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  }
  result = avcodec_open2(codec.get(), decoder, nullptr);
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
    frame_time_us_ = av_rescale_q(timestamp - origin_, time_base, AV_TIME_BASE_Q);
  } else {
    frame_time_us_ = frame_end_us_;  // no timestamp: it follows the previous frame
  }
  const std::int64_t length_us = frame.pkt_duration > 0
                                     ? av_rescale_q(frame.pkt_duration, time_base, AV_TIME_BASE_Q)
                                     : default_frame_us_;
  frame_end_us_ = frame_time_us_ + length_us;
}

std::string MediaInput::FailureText(int code) const {
  if (code != AVERROR_EOF) return ErrorText(code);
  return decode_error_ < 0 ? ErrorText(decode_error_) : "no picture in it";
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
  const std::int64_t target = origin_ + av_rescale_q(time_us, AV_TIME_BASE_Q, time_base);
  Arm(kReadTimeout);
  const int result = avformat_seek_file(format_.get(), stream_index_, INT64_MIN, target, target, 0);
  if (result < 0) return result;
  avcodec_flush_buffers(codec_.get());
  frame_end_us_ = time_us;
  return 0;
}

std::int64_t MediaInput::DurationUs() const {
  if (format_->duration > 0) return format_->duration;
  const AVStream* const stream = format_->streams[stream_index_];
  if (stream->duration > 0)
    return av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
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
  if (interrupt.stop.stop_requested()) return 1;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() >
         interrupt.deadline_ns.load();
}

}  // namespace devices::ffmpeg
