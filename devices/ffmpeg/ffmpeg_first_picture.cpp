#include "devices/ffmpeg/ffmpeg_first_picture.h"

#include <cerrno>

namespace devices::ffmpeg {

std::optional<FirstPicture> OpenFirstPicture(const std::string& name, const std::string& url,
                                             const MediaInput::Options& options,
                                             std::string& error) {
  QuietLogs();
  std::string reason;
  FirstPicture first{MediaInput::Open(url, options, reason), {}, {}};
  if (!first.input) {
    error = name + ": " + reason;
    return std::nullopt;
  }
  const FramePtr frame(av_frame_alloc());
  if (!frame) {
    error = name + ": " + ErrorText(AVERROR(ENOMEM));
    return std::nullopt;
  }
  const int result = first.input->NextFrame(*frame);
  if (result < 0) {
    error = name + ": " + first.input->FailureText(result);
    return std::nullopt;
  }
  if (!first.scaler.Convert(*frame, first.input->SampleAspect(*frame), first.picture.luma)) {
    error = name + (MemoryToSpare() ? ": cannot turn its pixel format to grey" : ": out of memory");
    return std::nullopt;
  }
  first.picture.serial = 1;
  return first;
}

}  // namespace devices::ffmpeg
