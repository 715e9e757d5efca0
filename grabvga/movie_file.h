// The movie file format of grabvga (QUIB0.MOV to QUIB9.MOV): a 6-byte header
// of three 16-bit words, low byte first, then frame records back to back.
//   offset 0  LastFrame   frames - 1, mod 65 536 (65 535: no frames)
//   offset 2  FrameBytes  bytes in each frame record (11 666 as recorded)
//   offset 4  RowBytes    bytes per screen row of a frame (140 as recorded)
// FramesFit below says which headers the player refuses to play.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "digitiser/digitiser.h"

namespace grabvga {

inline constexpr std::uint16_t kHeaderBytes = 6;
using HeaderBytes = std::array<std::uint8_t, kHeaderBytes>;

struct MovieHeader {
  std::uint16_t LastFrame = 0;
  std::uint16_t FrameBytes = 0;
  std::uint16_t RowBytes = 0;
};

HeaderBytes EncodeHeader(const MovieHeader& header);
MovieHeader DecodeHeader(const HeaderBytes& bytes);

// A 16-bit word as written in a movie file, low byte first.
std::array<std::uint8_t, 2> EncodeWord(std::uint16_t value);

// True when ShowFrame can show frames of this header inside the Frame buffer and the
// screen: RowBytes > 0, FrameBytes <= kBufferBytes - RowBytes, and its rows end within
// the 64 000 bytes of the screen.
bool FramesFit(const MovieHeader& header);

// The decimal digits of n, without leading spaces or zeros ("0" for 0).
std::string NumberText(std::uint16_t n);

// "QUIB" + text + ".MOV".
std::string MovieFileName(const std::string& text);

// What a movie file of `bytes` bytes holds, as the recorder writes them: "101 frames".
std::string DescribeMovieFile(std::uintmax_t bytes);

}  // namespace grabvga
