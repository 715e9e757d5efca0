#include "grabmovie/encode/movie_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace grabmovie::encode {
namespace {

struct Kind {
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
};

Kind KindOf(Container container) {
  switch (container) {
    case Container::kGif:
      return {"gif", "gif", AV_PIX_FMT_PAL8};
    case Container::kApng:
      return {"apng", "apng", AV_PIX_FMT_PAL8};
    case Container::kPngSequence:
      return {"image2", "png", AV_PIX_FMT_PAL8};
    case Container::kMp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P};
    case Container::kWebm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P};
    case Container::kY4m:
      return {"yuv4mpegpipe", "wrapped_avframe", AV_PIX_FMT_YUV420P};
  }
  return {"gif", "gif", AV_PIX_FMT_PAL8};
}

// Writes all of `buffer` to the descriptor `opaque` points to, as FFmpeg's I/O context asks.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteToFd(void* opaque, const std::uint8_t* buffer, int size) {
#else
int WriteToFd(void* opaque, std::uint8_t* buffer, int size) {
#endif
  const int fd = *static_cast<const int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += static_cast<int>(n);
  }
  return size;
}

std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<const int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

class FfmpegEncoder final : public MovieEncoder {
 public:
  explicit FfmpegEncoder(const EncodeSettings& settings) : settings_(settings) {
    // Each colour once: the gif encoder maps a repeated palette colour to entry 0. The
    // pictures' values are mapped to the first entry of their colour as they are copied.
    std::size_t used = 0;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      argb_[i] = 0xFF000000u | (settings.palette[i] & 0xFFFFFFu);  // opaque
      std::size_t entry = 0;
      while (entry < used && palette_[entry] != argb_[i]) ++entry;
      if (entry == used) palette_[used++] = argb_[i];
      entry_of_[i] = static_cast<std::uint8_t>(entry);
    }
    for (std::size_t i = used; i < palette_.size(); ++i) palette_[i] = palette_[0];
  }

  ~FfmpegEncoder() override {
    // A muxer frees what it holds (the GIF muxer its last packet) only in its trailer: an
    // export that stops early still writes it, into the file that is then removed.
    if (format_ && header_written_ && !trailer_written_) av_write_trailer(format_);
    if (format_ && format_->pb) {
      av_freep(&format_->pb->buffer);
      avio_context_free(&format_->pb);
    }
    avformat_free_context(format_);
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
  }

  bool Open(std::string& error);
  bool Add(const std::uint8_t* pixels, std::string& error) override;
  bool Finish(std::string& error) override;

 private:
  const std::string& Name() const {
    return settings_.name.empty() ? settings_.path : settings_.name;
  }
  bool Fail(const std::string& what, int code, std::string& error) {
    error = what + ": " + ErrorText(code);
    return false;
  }
  // Sends `frame` (nullptr to drain) and writes every packet the encoder gives back.
  bool Encode(AVFrame* frame, std::string& error);

  EncodeSettings settings_;
  std::array<std::uint32_t, 256> argb_{};     // the palette as FFmpeg takes it
  std::array<std::uint32_t, 256> palette_{};  // its colours, each once
  std::array<std::uint8_t, 256> entry_of_{};  // pixel value -> palette_ entry of its colour
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::int64_t next_pts_ = 0;
  bool header_written_ = false, trailer_written_ = false;
};

bool FfmpegEncoder::Open(std::string& error) {
  av_log_set_level(AV_LOG_QUIET);
  const Kind kind = KindOf(settings_.container);
  // A sequence's pictures are files by name ("file:", so that a name such as "tcp:..." or
  // "pipe:..." is a file's too), and only files may be opened.
  const std::string url = settings_.container == Container::kPngSequence ? "file:" + settings_.path
                                                                         : std::string("fd:");
  int result = avformat_alloc_output_context2(&format_, nullptr, kind.muxer, url.c_str());
  if (result < 0) return Fail(std::string("FFmpeg's ") + kind.muxer + " muxer", result, error);
  format_->protocol_whitelist = av_strdup("file");
  if (!format_->protocol_whitelist) return Fail("FFmpeg", AVERROR(ENOMEM), error);
  const AVCodec* encoder = avcodec_find_encoder_by_name(kind.encoder);
  if (!encoder) {
    error = std::string("FFmpeg has no ") + kind.encoder + " encoder";
    return false;
  }
  codec_ = avcodec_alloc_context3(encoder);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  stream_ = avformat_new_stream(format_, nullptr);
  if (!codec_ || !frame_ || !packet_ || !stream_) return Fail("FFmpeg", AVERROR(ENOMEM), error);

  codec_->width = settings_.width;
  codec_->height = settings_.height;
  codec_->pix_fmt = kind.pixels;
  codec_->time_base = AVRational{settings_.rate_den, settings_.rate_num};
  codec_->framerate = AVRational{settings_.rate_num, settings_.rate_den};
  codec_->sample_aspect_ratio = AVRational{1, 1};
  if (kind.pixels == AV_PIX_FMT_YUV420P) {
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (settings_.container == Container::kWebm) {
    // Constant quality, at libvpx's usual speed for files.
    av_dict_set(&options, "crf", "32", 0);
    av_dict_set(&options, "b", "0", 0);
    av_dict_set(&options, "deadline", "good", 0);
    av_dict_set(&options, "cpu-used", "4", 0);
    av_dict_set(&options, "row-mt", "1", 0);
  }
  result = avcodec_open2(codec_, encoder, &options);
  av_dict_free(&options);
  if (result < 0) return Fail(std::string("FFmpeg's ") + kind.encoder + " encoder", result, error);
  result = avcodec_parameters_from_context(stream_->codecpar, codec_);
  if (result < 0) return Fail("FFmpeg", result, error);
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;
  stream_->r_frame_rate = codec_->framerate;
  stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;

  frame_->format = kind.pixels;
  frame_->width = settings_.width;
  frame_->height = settings_.height;
  result = av_frame_get_buffer(frame_, 0);
  if (result < 0) return Fail("FFmpeg", result, error);
  if (kind.pixels == AV_PIX_FMT_YUV420P) {
    scaler_ =
        sws_getContext(settings_.width, settings_.height, AV_PIX_FMT_PAL8, settings_.width,
                       settings_.height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_) return Fail("FFmpeg's scaler", AVERROR(EINVAL), error);
  }

  bool seekable = false;
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    seekable = ::lseek(settings_.fd, 0, SEEK_CUR) >= 0;
    format_->pb = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, &settings_.fd, nullptr,
                                              WriteToFd, seekable ? SeekFd : nullptr)
                         : nullptr;
    if (!format_->pb) {
      av_free(buffer);
      return Fail("FFmpeg", AVERROR(ENOMEM), error);
    }
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  AVDictionary* muxing = nullptr;
  if (settings_.container == Container::kPngSequence) {
    av_dict_set_int(&muxing, "start_number", settings_.first_number, 0);
  }
  // An MP4 on a pipe cannot have its index written after the frames: fragments instead.
  if (settings_.container == Container::kMp4 && !seekable) {
    av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov", 0);
  }
  if (settings_.container == Container::kApng) av_dict_set(&muxing, "plays", "0", 0);
  result = avformat_write_header(format_, &muxing);
  av_dict_free(&muxing);
  if (result < 0) return Fail("cannot write " + Name(), result, error);
  header_written_ = true;
  return true;
}

bool FfmpegEncoder::Add(const std::uint8_t* pixels, std::string& error) {
  int result = av_frame_make_writable(frame_);
  if (result < 0) return Fail("FFmpeg", result, error);
  const int width = settings_.width;
  if (scaler_) {
    const std::uint8_t* source[4] = {pixels, reinterpret_cast<const std::uint8_t*>(argb_.data()),
                                     nullptr, nullptr};
    const int strides[4] = {width, 0, 0, 0};
    sws_scale(scaler_, source, strides, 0, settings_.height, frame_->data, frame_->linesize);
  } else {
    for (int y = 0; y < settings_.height; ++y) {
      std::uint8_t* out = frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0];
      const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) out[x] = entry_of_[in[x]];
    }
    std::memcpy(frame_->data[1], palette_.data(), sizeof palette_);
  }
  frame_->pts = next_pts_++;
  return Encode(frame_, error);
}

bool FfmpegEncoder::Encode(AVFrame* frame, std::string& error) {
  int result = avcodec_send_frame(codec_, frame);
  if (result < 0) return Fail("encoding", result, error);
  while ((result = avcodec_receive_packet(codec_, packet_)) >= 0) {
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    result = av_interleaved_write_frame(format_, packet_);
    if (result < 0) return Fail("cannot write " + Name(), result, error);
  }
  if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) return Fail("encoding", result, error);
  return true;
}

bool FfmpegEncoder::Finish(std::string& error) {
  if (!Encode(nullptr, error)) return false;
  const int result = av_write_trailer(format_);
  trailer_written_ = true;
  if (result < 0) return Fail("cannot write " + Name(), result, error);
  if (format_->pb) {
    avio_flush(format_->pb);
    if (format_->pb->error < 0) return Fail("cannot write " + Name(), format_->pb->error, error);
  }
  return true;
}

}  // namespace

std::unique_ptr<MovieEncoder> OpenEncoder(const EncodeSettings& settings, std::string& error) {
  auto encoder = std::make_unique<FfmpegEncoder>(settings);
  if (!encoder->Open(error)) return nullptr;
  return encoder;
}

std::string SequenceFileName(const std::string& pattern, unsigned number) {
  std::vector<char> name(pattern.size() + 32);
  if (av_get_frame_filename(name.data(), static_cast<int>(name.size()), pattern.c_str(),
                            static_cast<int>(number)) < 0) {
    return "";
  }
  return name.data();
}

}  // namespace grabmovie::encode
