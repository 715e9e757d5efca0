#include "tests/support/decoded_frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devices/ffmpeg/ffmpeg_handles.h"

namespace grabmovie_test {
namespace {

using namespace devices::ffmpeg;

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

pc::RgbImage ToRgb(const AVFrame& frame) {
  pc::RgbImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
  ScalerPtr scaler(sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
      frame.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  std::uint8_t* planes[4] = {image.rgb.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {frame.width * 3, 0, 0, 0};
  sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
  return image;
}

}  // namespace

std::vector<pc::RgbImage> DecodeFrames(const std::string& path) {
  std::vector<pc::RgbImage> frames;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return frames;
  }
  std::unique_ptr<AVFormatContext, InputCloser> format(raw);
  avformat_find_stream_info(format.get(), nullptr);
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0) {
    ADD_FAILURE() << "no video in " << path;
    return frames;
  }
  CodecPtr codec(avcodec_alloc_context3(decoder));
  avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar);
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
    ADD_FAILURE() << "cannot decode " << path;
    return frames;
  }
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  auto drain = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) == 0) frames.push_back(ToRgb(*frame));
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(codec.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(codec.get(), nullptr);
  drain();
  return frames;
}

}  // namespace grabmovie_test
