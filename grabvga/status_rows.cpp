#include "grabvga/status_rows.h"

namespace grabvga {

void WriteSizeRow(const GrabVgaState& s, pc::Services& services) {
  const unsigned columns = s.Digitiser.Width * 2u;
  services.GotoXY(1, kSizeRow);
  services.Write("X:");
  services.WriteNumber(columns);
  services.Write(" Y:");
  services.WriteNumber(s.Digitiser.ImageSize / columns);
  services.Write("   ");
}

void WriteSyncRow(bool ok, pc::Services& services) {
  services.GotoXY(1, kSyncRow);
  services.Write(ok ? "          " : "Lost Sync");
}

void WriteRecordingFrameRow(const GrabVgaState& s, pc::Services& services) {
  services.GotoXY(1, kMovieRow);
  services.Write("Movie:");
  services.Write(s.MovieName);
  services.Write(" Frame:");
  services.WriteNumber(s.Digitiser.FrameCount);
  services.Write("  ");
}

void WriteRecordingRow(bool recording, pc::Services& services) {
  services.GotoXY(1, kRecordingRow);
  services.Write(recording ? "Movie on  " : "Movie off ");
}

}  // namespace grabvga
