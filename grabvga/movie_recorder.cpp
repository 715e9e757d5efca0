#include "grabvga/movie_recorder.h"

#include "grabvga/movie_file.h"
#include "grabvga/pack_frame.h"

namespace grabvga {
namespace {

constexpr std::uint16_t kMovieNumbers = 10;

std::uint16_t FrameBytesOf(const digitiser::VgaDigitiser& d) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(d.ImageSize * 2) / 3);
}

}  // namespace

void StartMovie(GrabVgaState& s, pc::Services& services) {
  digitiser::VgaDigitiser& d = s.Digitiser;
  d.FrameCount = 0;
  if (d.MovieNumber >= kMovieNumbers) d.MovieNumber = 0;
  const MovieHeader header{.LastFrame = d.FrameCount,
                           .FrameBytes = FrameBytesOf(d),
                           .RowBytes = static_cast<std::uint16_t>(d.Width * 2)};
  s.MovieName = MovieFileName(NumberText(d.MovieNumber));
  services.Assign(s.MovieFile, s.MovieName);
  ++d.MovieNumber;
  services.Rewrite(s.MovieFile);
  const HeaderBytes bytes = EncodeHeader(header);
  services.BlockWrite(s.MovieFile, bytes.data(), kHeaderBytes);
}

void RecordFrame(GrabVgaState& s, pc::Services& services) {
  digitiser::VgaDigitiser& d = s.Digitiser;
  ++d.FrameCount;
  PackFrame(d);
  services.BlockWrite(s.MovieFile, d.Frame, FrameBytesOf(d));
}

void StopMovie(GrabVgaState& s, pc::Services& services) {
  digitiser::VgaDigitiser& d = s.Digitiser;
  services.Reset(s.MovieFile);
  --d.FrameCount;  // 65 535 for a movie with no frames
  const auto last_frame = EncodeWord(d.FrameCount);
  services.BlockWrite(s.MovieFile, last_frame.data(),
                      static_cast<std::uint16_t>(last_frame.size()));
  services.Close(s.MovieFile);
}

void SnapFrame(GrabVgaState& s, pc::Services& services) {
  StartMovie(s, services);
  RecordFrame(s, services);
  StopMovie(s, services);
}

}  // namespace grabvga
