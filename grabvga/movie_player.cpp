#include "grabvga/movie_player.h"

#include <string>

#include "grabvga/movie_file.h"
#include "grabvga/status_rows.h"

namespace grabvga {
namespace {

// 34, not the whole row: a line with a five-digit frame number keeps its last digit.
constexpr std::uint8_t kRowClearLength = 34;

void WritePlayingRow(const GrabVgaState& s, pc::Services& pc) {
  pc.GotoXY(1, kMovieRow);
  pc.Write("Showing Movie:");
  pc.Write(s.MovieName);
  pc.Write(" Frame:");
  pc.WriteNumber(s.PlayFrame);
  pc.Write(" ");
}

// Shows the frames of MovieFile after its header until the last or until a key is pending;
// false when the header counts none (LastFrame 65 535).
bool PlayFrames(GrabVgaState& s, pc::Services& pc, const MovieHeader& header) {
  const std::uint16_t count = static_cast<std::uint16_t>(header.LastFrame + 1);
  s.PlayFrame = 0;
  while (s.PlayFrame < count) {
    // A record cut short by the end of the file fills only what was read.
    pc.BlockRead(s.MovieFile, s.Digitiser.Frame, header.FrameBytes);
    ShowFrame(header.RowBytes, header.FrameBytes, s.Digitiser.Frame, pc);
    const bool last = pc.KeyPressed();
    if (last) s.PlayFrame = count;
    WritePlayingRow(s, pc);
    ++s.PlayFrame;
    pc.Delay(kFrameDelayMs);
    if (last) break;  // also when count is 65 535 and PlayFrame has wrapped to 0
  }
  return count != 0;
}

// One pass over the movie named in MovieName; true when it drew a frame.
bool PlayPass(GrabVgaState& s, pc::Services& pc) {
  bool drew = false;
  // Without a name there is no file to open (an empty DOS name would be standard input).
  if (!s.MovieName.empty()) {
    pc.Assign(s.MovieFile, s.MovieName);
    pc.Reset(s.MovieFile);
    HeaderBytes bytes{};
    if (pc.BlockRead(s.MovieFile, bytes.data(), kHeaderBytes) == kHeaderBytes) {
      const MovieHeader header = DecodeHeader(bytes);
      if (FramesFit(header)) drew = PlayFrames(s, pc, header);
    }
    pc.Close(s.MovieFile);
  }
  return drew;
}

}  // namespace

void ShowFrame(std::uint16_t row_bytes, std::uint16_t frame_bytes, const std::uint8_t* buffer,
               pc::Services& pc) {
  movie::DrawFrameRows(row_bytes, frame_bytes, buffer, pc.GraphicsMemory());
}

void PlayMovie(GrabVgaState& s, pc::Services& pc, std::uint8_t key, bool repeat) {
  s.Live = false;
  do {
    if (!repeat) s.MovieName = MovieFileName(std::string(1, static_cast<char>(key)));
    // A pass that draws nothing still takes a frame's time, so that 'R' on a movie with
    // nothing to show waits for its key without spinning.
    if (!PlayPass(s, pc)) pc.Delay(kFrameDelayMs);
  } while (repeat && !pc.KeyPressed());
  pc.GotoXY(1, kMovieRow);
  pc.Write(std::string(kRowClearLength, ' '));
}

}  // namespace grabvga
