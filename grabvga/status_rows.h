// The status rows of grabvga at the bottom of the mode 13h screen (character
// rows of 8 pixels, counted from 1, always from column 1).
#pragma once

#include "grabvga/grabvga_state.h"
#include "pc/pc_services.h"

namespace grabvga {

inline constexpr std::uint8_t kSizeRow = 20;
inline constexpr std::uint8_t kSyncRow = 22;
inline constexpr std::uint8_t kMovieRow = 24;
inline constexpr std::uint8_t kRecordingRow = 25;

// Row 20: the picture size, "X:140 Y:125   ".
void WriteSizeRow(const GrabVgaState& s, pc::Services& services);
// Row 22: "Lost Sync" after a failed capture, 10 spaces after a good one.
void WriteSyncRow(bool ok, pc::Services& services);
// Row 24 while recording: "Movie:" name " Frame:" count "  ".
void WriteRecordingFrameRow(const GrabVgaState& s, pc::Services& services);
// Row 25 after a good capture: "Movie on  " while recording, "Movie off " otherwise.
void WriteRecordingRow(bool recording, pc::Services& services);

}  // namespace grabvga
