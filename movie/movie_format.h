// The movie file format of grabvga (QUIB0.MOV to QUIB9.MOV): a 6-byte header
// of three 16-bit words, low byte first, then frame records back to back.
//   offset 0  LastFrame   frames - 1, mod 65 536 (65 535: no frames)
//   offset 2  FrameBytes  bytes in each frame record (11 666 as recorded)
//   offset 4  RowBytes    bytes per screen row of a frame (140 as recorded)
// Shared by the recorder and the player of grabvga and by grabmovie, so that
// every reader takes a header exactly as the player does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "digitiser/digitiser.h"

namespace movie {

inline constexpr std::uint16_t kHeaderBytes = 6;
using HeaderBytes = std::array<std::uint8_t, kHeaderBytes>;

// What the recorder writes: (ImageSize x 2) div 3 and Width x 2 of grabvga's build.
inline constexpr std::uint16_t kRecordedFrameBytes = 11666;
inline constexpr std::uint16_t kRecordedRowBytes = 140;
// A recorded frame's picture: its first 63 rows (8820 bytes), grey levels 0 to 12.
inline constexpr std::uint16_t kPictureRows = 63;
inline constexpr std::uint16_t kPictureBytes = kPictureRows * kRecordedRowBytes;
inline constexpr std::uint8_t kMaxLevel = 12;
// The player's frame buffer.
inline constexpr std::uint32_t kFrameBufferBytes = digitiser::kBufferBytes;
// The most frames a header can count: 65 536 would be LastFrame 65 535, which means none.
inline constexpr std::uint32_t kMaxHeaderFrames = 65535;

struct MovieHeader {
  std::uint16_t LastFrame = 0;
  std::uint16_t FrameBytes = 0;
  std::uint16_t RowBytes = 0;
  friend bool operator==(const MovieHeader&, const MovieHeader&) = default;
};

HeaderBytes EncodeHeader(const MovieHeader& header);
MovieHeader DecodeHeader(const HeaderBytes& bytes);

// A 16-bit word as written in a movie file, low byte first.
std::array<std::uint8_t, 2> EncodeWord(std::uint16_t value);

// Why the player refuses to show the frames of a header.
enum class Refusal : std::uint8_t {
  kNone,        // it plays
  kNoRowBytes,  // RowBytes is 0
  kPastBuffer,  // FrameBytes + RowBytes exceeds the 30 001-byte frame buffer
  kPastScreen,  // the rows copied would end past byte 63 999 of the screen
};

// The player's bounds check: whether ShowFrame can show frames of this header inside the
// frame buffer and the screen.
Refusal PlayerRefusal(const MovieHeader& header);
inline bool FramesFit(const MovieHeader& header) {
  return PlayerRefusal(header) == Refusal::kNone;
}

// The rows ShowFrame copies for a header that fits: at least one, then whole rows until
// FrameBytes bytes have been passed.
std::uint32_t ShownRows(const MovieHeader& header);

// The frames the player shows: LastFrame + 1 in 16-bit arithmetic (0 for 65 535).
std::uint32_t HeaderFrames(const MovieHeader& header);

// What a file of `file_size` bytes holds after its header: whole frame records and the
// bytes of a cut-short last one. With FrameBytes 0 every frame is whole and takes no bytes,
// so `whole` is the header's count and any bytes past the header are left over.
struct FramesHeld {
  std::uint64_t whole = 0;
  std::uint64_t partial_bytes = 0;
};
FramesHeld FramesInSize(const MovieHeader& header, std::uint64_t file_size);

// The size of a file of `frames` whole frame records.
std::uint64_t MovieSize(const MovieHeader& header, std::uint64_t frames);

// ShowFrame's copy: rows of RowBytes bytes from `buffer` (the frame buffer) to `screen`
// (the 64 000-byte mode 13h screen), 320 bytes apart from the top left, until FrameBytes
// bytes have been passed. Needs FramesFit.
void DrawFrameRows(std::uint16_t row_bytes, std::uint16_t frame_bytes, const std::uint8_t* buffer,
                   std::uint8_t* screen);

// The frame buffer as a fresh run of grabvga holds it before a movie plays: the intensity
// table copy that Init puts at its start, then zeros. Bytes past a frame record show these.
std::array<std::uint8_t, kFrameBufferBytes> FreshFrameBuffer();

}  // namespace movie
