#include "movie/movie_format.h"

#include <algorithm>
#include <cassert>

#include "digitiser/intensity_table.h"
#include "pc/pc_services.h"

namespace movie {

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

std::uint32_t ShownRows(const MovieHeader& header) {
  const std::uint32_t row_bytes = header.RowBytes;
  const std::uint32_t frame_bytes = header.FrameBytes;
  if (row_bytes == 0) return 0;
  return frame_bytes == 0 ? 1 : (frame_bytes + row_bytes - 1) / row_bytes;
}

Refusal PlayerRefusal(const MovieHeader& header) {
  const std::uint32_t row_bytes = header.RowBytes;
  if (row_bytes == 0) return Refusal::kNoRowBytes;
  if (header.FrameBytes + row_bytes > kFrameBufferBytes) return Refusal::kPastBuffer;
  if ((ShownRows(header) - 1) * pc::kGraphicsWidth + row_bytes > pc::kGraphicsScreenBytes) {
    return Refusal::kPastScreen;
  }
  return Refusal::kNone;
}

std::uint32_t HeaderFrames(const MovieHeader& header) {
  return static_cast<std::uint16_t>(header.LastFrame + 1);
}

FramesHeld FramesInSize(const MovieHeader& header, std::uint64_t file_size) {
  const std::uint64_t body = file_size > kHeaderBytes ? file_size - kHeaderBytes : 0;
  if (header.FrameBytes == 0) return {HeaderFrames(header), body};
  return {body / header.FrameBytes, body % header.FrameBytes};
}

std::uint64_t MovieSize(const MovieHeader& header, std::uint64_t frames) {
  return kHeaderBytes + frames * header.FrameBytes;
}

void DrawFrameRows(std::uint16_t row_bytes, std::uint16_t frame_bytes, const std::uint8_t* buffer,
                   std::uint8_t* screen) {
  assert(FramesFit({.LastFrame = 0, .FrameBytes = frame_bytes, .RowBytes = row_bytes}));
  std::uint32_t source = 0;
  do {
    std::copy_n(buffer + source, row_bytes, screen);
    source += row_bytes;
    screen += pc::kGraphicsWidth;
  } while (source < frame_bytes);
}

std::array<std::uint8_t, kFrameBufferBytes> FreshFrameBuffer() {
  std::array<std::uint8_t, kFrameBufferBytes> buffer{};
  std::copy(digitiser::IntensityTable.begin(), digitiser::IntensityTable.end(), buffer.begin());
  return buffer;
}

}  // namespace movie
