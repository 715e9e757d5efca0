// The movie player of grabvga: a digit plays QUIB<digit>.MOV once, 'R' plays
// the current movie again and again until a key is pressed. The key that
// stops it is left pending for the main loop.
#pragma once

#include <cstdint>

#include "grabvga/grabvga_state.h"
#include "pc/pc_services.h"

namespace grabvga {

inline constexpr std::uint16_t kFrameDelayMs = 50;

// Plays "QUIB" + key + ".MOV" once (repeat false), or MovieName until a key is pending
// (repeat true); leaves Live off and row 24 cleared. A file that cannot be opened, has no
// whole header or frames that do not fit (FramesFit) draws nothing and waits kFrameDelayMs.
void PlayMovie(GrabVgaState& s, pc::Services& services, std::uint8_t key, bool repeat);

// Copies rows of row_bytes bytes from `buffer` to graphics memory, one per screen row from
// the top left, until frame_bytes bytes have been passed (at least one row). Needs
// FramesFit({.FrameBytes = frame_bytes, .RowBytes = row_bytes}).
void ShowFrame(std::uint16_t row_bytes, std::uint16_t frame_bytes, const std::uint8_t* buffer,
               pc::Services& services);

}  // namespace grabvga
