#include "grabvga/status_rows.h"

namespace grabvga {

void WriteSizeRow(const GrabVgaState& s, pc::Services& pc) {
  const unsigned columns = s.Digitiser.Width * 2u;
  pc.GotoXY(1, kSizeRow);
  pc.Write("X:");
  pc.WriteNumber(columns);
  pc.Write(" Y:");
  pc.WriteNumber(s.Digitiser.ImageSize / columns);
  pc.Write("   ");
}

void WriteSyncRow(bool ok, pc::Services& pc) {
  pc.GotoXY(1, kSyncRow);
  pc.Write(ok ? "          " : "Lost Sync");
}

void WriteRecordingFrameRow(const GrabVgaState& s, pc::Services& pc) {
  pc.GotoXY(1, kMovieRow);
  pc.Write("Movie:");
  pc.Write(s.MovieName);
  pc.Write(" Frame:");
  pc.WriteNumber(s.Digitiser.FrameCount);
  pc.Write("  ");
}

void WriteRecordingRow(bool recording, pc::Services& pc) {
  pc.GotoXY(1, kRecordingRow);
  pc.Write(recording ? "Movie on  " : "Movie off ");
}

}  // namespace grabvga
