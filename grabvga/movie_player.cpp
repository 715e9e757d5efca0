#include "grabvga/movie_player.h"

#include <string>

#include "grabvga/movie_file.h"
#include "grabvga/status_rows.h"

namespace grabvga {
namespace {

// 34, not the whole row: a line with a five-digit frame number keeps its last digit.
constexpr std::uint8_t kRowClearLength = 34;

void WritePlayingRow(const GrabVgaState& s, pc::Services& services) {
  services.GotoXY(1, kMovieRow);
  services.Write("Showing Movie:");
  services.Write(s.MovieName);
  services.Write(" Frame:");
  services.WriteNumber(s.PlayFrame);
  services.Write(" ");
}

// Shows the frames of MovieFile after its header until the last or until a key is pending;
// false when the header counts none (LastFrame 65 535).
bool PlayFrames(GrabVgaState& s, pc::Services& services, const MovieHeader& header) {
  const std::uint16_t count = static_cast<std::uint16_t>(header.LastFrame + 1);
  s.PlayFrame = 0;
  while (s.PlayFrame < count) {
    // A record cut short by the end of the file fills only what was read.
    services.BlockRead(s.MovieFile, s.Digitiser.Frame, header.FrameBytes);
    ShowFrame(header.RowBytes, header.FrameBytes, s.Digitiser.Frame, services);
    const bool last = services.KeyPressed();
    if (last) s.PlayFrame = count;
    WritePlayingRow(s, services);
    ++s.PlayFrame;
    services.Delay(kFrameDelayMs);
    if (last) break;  // also when count is 65 535 and PlayFrame has wrapped to 0
  }
  return count != 0;
}

// One pass over the movie named in MovieName; true when it drew a frame.
bool PlayPass(GrabVgaState& s, pc::Services& services) {
  bool drew = false;
  // Without a name there is no file to open (an empty DOS name would be standard input).
  if (!s.MovieName.empty()) {
    services.Assign(s.MovieFile, s.MovieName);
    services.Reset(s.MovieFile);
    HeaderBytes bytes{};
    if (services.BlockRead(s.MovieFile, bytes.data(), kHeaderBytes) == kHeaderBytes) {
      const MovieHeader header = DecodeHeader(bytes);
      if (FramesFit(header)) drew = PlayFrames(s, services, header);
    }
    services.Close(s.MovieFile);
  }
  return drew;
}

}  // namespace

void ShowFrame(std::uint16_t row_bytes, std::uint16_t frame_bytes, const std::uint8_t* buffer,
               pc::Services& services) {
  movie::DrawFrameRows(row_bytes, frame_bytes, buffer, services.GraphicsMemory());
}

void PlayMovie(GrabVgaState& s, pc::Services& services, std::uint8_t key, bool repeat) {
  s.Live = false;
  do {
    if (!repeat) s.MovieName = MovieFileName(std::string(1, static_cast<char>(key)));
    // A pass that draws nothing still takes a frame's time, so that 'R' on a movie with
    // nothing to show waits for its key without spinning.
    if (!PlayPass(s, services)) services.Delay(kFrameDelayMs);
  } while (repeat && !services.KeyPressed());
  services.GotoXY(1, kMovieRow);
  services.Write(std::string(kRowClearLength, ' '));
}

}  // namespace grabvga
