#include "grabvga/movie_file.h"

namespace grabvga {

std::string NumberText(std::uint16_t n) {
  return std::to_string(n);
}

std::string MovieFileName(const std::string& text) {
  return "QUIB" + text + ".MOV";
}

std::string DescribeMovieFile(std::uintmax_t bytes) {
  constexpr std::uintmax_t kRecordedFrameBytes = 11666;  // FrameBytes of a recording
  const std::uintmax_t frames =
      bytes < kHeaderBytes ? 0 : (bytes - kHeaderBytes) / kRecordedFrameBytes;
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

}  // namespace grabvga
