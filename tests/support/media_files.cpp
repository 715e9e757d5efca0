#include "tests/support/media_files.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "devices/ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace test_support {
namespace {

using devices::ffmpeg::CodecPtr;
using devices::ffmpeg::FramePtr;
using devices::ffmpeg::PacketPtr;

struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

std::string Reason(const char* what, int code) {
  return std::string(what) + ": " + devices::ffmpeg::ErrorText(code);
}

// A frame of `format` holding `image` as luma, with neutral chroma where there is any.
// Limited range maps luma 0..255 to 16..235.
FramePtr MakeFrame(const GreyImage& image, AVPixelFormat format, bool limited_range) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = image.width;
  frame->height = image.height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int level = image.luma[y * image.width + x];
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<std::uint8_t>(limited_range ? 16 + (level * 219 + 127) / 255 : level);
    }
  }
  for (int plane = 1; plane < 3 && frame->data[plane]; ++plane) {
    const int lines = format == AV_PIX_FMT_YUV420P ? (image.height + 1) / 2 : image.height;
    for (int y = 0; y < lines; ++y) {
      std::memset(frame->data[plane] + y * frame->linesize[plane], 128, frame->linesize[plane]);
    }
  }
  return frame;
}

CodecPtr OpenEncoder(const AVCodec* codec, const GreyImage& image, AVPixelFormat format,
                     AVRational time_base, std::string& error) {
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) {
    error = "out of memory";
    return nullptr;
  }
  context->width = image.width;
  context->height = image.height;
  context->pix_fmt = format;
  context->time_base = time_base;
  context->color_range = format == AV_PIX_FMT_YUV420P ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
  return context;
}

}  // namespace

GreyImage FlatImage(int width, int height, std::uint8_t level) {
  return {width, height,
          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, level)};
}

GreyImage HorizontalRamp(int width, int height) {
  GreyImage image = FlatImage(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.luma[y * width + x] = static_cast<std::uint8_t>(x * 255 / (width - 1));
    }
  }
  return image;
}

std::string WriteStill(const std::filesystem::path& path, const std::string& encoder,
                       const GreyImage& image, int aspect_num, int aspect_den) {
  const AVCodec* const codec = avcodec_find_encoder_by_name(encoder.c_str());
  if (!codec) return "no encoder " + encoder;
  // JPEG has no grey format in FFmpeg's encoder: full-range YUV with flat chroma.
  const AVPixelFormat format = encoder == "mjpeg" ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_GRAY8;
  std::string error;
  CodecPtr context = OpenEncoder(codec, image, format, {1, 25}, error);
  if (!context) return error;
  context->sample_aspect_ratio = {aspect_num, aspect_den};
  if (int result = avcodec_open2(context.get(), codec, nullptr); result < 0) {
    return Reason("opening the encoder", result);
  }
  FramePtr frame = MakeFrame(image, format, false);
  PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return "out of memory";
  frame->pts = 0;
  if (int result = avcodec_send_frame(context.get(), frame.get()); result < 0) {
    return Reason("encoding", result);
  }
  avcodec_send_frame(context.get(), nullptr);
  if (int result = avcodec_receive_packet(context.get(), packet.get()); result < 0) {
    return Reason("encoding", result);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(packet->data), packet->size);
  return file ? "" : "cannot write " + path.string();
}

std::string WriteVideo(const std::filesystem::path& path, const std::vector<GreyImage>& frames,
                       int frames_per_second, const std::string& container,
                       const std::string& encoder, const std::vector<std::int64_t>& pts) {
  if (frames.empty()) return "no frames";
  const AVCodec* const codec = avcodec_find_encoder_by_name(encoder.c_str());
  if (!codec) return "no encoder " + encoder;
  AVFormatContext* raw = nullptr;
  if (int result = avformat_alloc_output_context2(&raw, nullptr, container.c_str(), path.c_str());
      result < 0) {
    return Reason("making the container", result);
  }
  OutputPtr output(raw);
  std::string error;
  const AVRational time_base{1, frames_per_second};
  CodecPtr context = OpenEncoder(codec, frames.front(), AV_PIX_FMT_YUV420P, time_base, error);
  if (!context) return error;
  context->framerate = {frames_per_second, 1};
  context->max_b_frames = 2;  // for encoders that have them: decode order differs from display
  if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int result = avcodec_open2(context.get(), codec, nullptr); result < 0) {
    return Reason("opening the encoder", result);
  }
  AVStream* const stream = avformat_new_stream(output.get(), nullptr);
  if (!stream) return "out of memory";
  stream->time_base = time_base;
  if (int result = avcodec_parameters_from_context(stream->codecpar, context.get()); result < 0) {
    return Reason("describing the stream", result);
  }
  if (int result = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); result < 0) {
    return Reason("opening the file", result);
  }
  if (int result = avformat_write_header(output.get(), nullptr); result < 0) {
    return Reason("writing the header", result);
  }
  PacketPtr packet(av_packet_alloc());
  if (!packet) return "out of memory";
  auto drain = [&]() -> std::string {
    for (;;) {
      const int result = avcodec_receive_packet(context.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return "";
      if (result < 0) return Reason("encoding", result);
      if (packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet.get(), time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (int written = av_interleaved_write_frame(output.get(), packet.get()); written < 0) {
        return Reason("writing a frame", written);
      }
    }
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    FramePtr frame = MakeFrame(frames[i], AV_PIX_FMT_YUV420P, true);
    if (!frame) return "out of memory";
    frame->pts = pts.empty() ? static_cast<std::int64_t>(i) : pts[i];
    if (int result = avcodec_send_frame(context.get(), frame.get()); result < 0) {
      return Reason("encoding", result);
    }
    if (std::string drained = drain(); !drained.empty()) return drained;
  }
  avcodec_send_frame(context.get(), nullptr);
  if (std::string drained = drain(); !drained.empty()) return drained;
  if (int result = av_write_trailer(output.get()); result < 0) {
    return Reason("writing the trailer", result);
  }
  return "";
}

}  // namespace test_support
