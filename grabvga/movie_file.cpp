#include "grabvga/movie_file.h"

#include "pc/pc_services.h"

namespace grabvga {

std::array<std::uint8_t, 2> EncodeWord(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

HeaderBytes EncodeHeader(const MovieHeader& header) {
  HeaderBytes bytes{};
  const std::uint16_t words[] = {header.LastFrame, header.FrameBytes, header.RowBytes};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto word = EncodeWord(words[i]);
    bytes[2 * i] = word[0];
    bytes[2 * i + 1] = word[1];
  }
  return bytes;
}

MovieHeader DecodeHeader(const HeaderBytes& bytes) {
  auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  return {word(0), word(1), word(2)};
}

bool FramesFit(const MovieHeader& header) {
  const std::uint32_t row_bytes = header.RowBytes;
  const std::uint32_t frame_bytes = header.FrameBytes;
  if (row_bytes == 0 || frame_bytes + row_bytes > digitiser::kBufferBytes) return false;
  // ShowFrame copies at least one row, and whole rows until it has passed FrameBytes.
  const std::uint32_t rows = frame_bytes == 0 ? 1 : (frame_bytes + row_bytes - 1) / row_bytes;
  return (rows - 1) * pc::kGraphicsWidth + row_bytes <= pc::kGraphicsScreenBytes;
}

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
