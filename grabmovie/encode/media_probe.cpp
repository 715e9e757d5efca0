#include "grabmovie/encode/media_probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace grabmovie::encode {

std::int64_t MediaDurationUs(const std::string& url, std::string& error) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  int result = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (result >= 0) result = avformat_find_stream_info(format, nullptr);
  std::int64_t duration = -1;
  if (result >= 0) {
    // As the video: device takes it: the container's duration, else the video stream's.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    duration = 0;
    if (format->duration > 0) {
      duration = format->duration;
    } else if (index >= 0 && format->streams[index]->duration > 0) {
      const AVStream* stream = format->streams[index];
      duration = av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    }
  } else {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    error = text;
  }
  avformat_close_input(&format);
  return duration;
}

}  // namespace grabmovie::encode
