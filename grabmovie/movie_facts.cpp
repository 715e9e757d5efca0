#include "grabmovie/movie_facts.h"

#include <algorithm>
#include <vector>

#include "grabmovie/file_ops.h"
#include "grabmovie/tool_io.h"

namespace grabmovie {

bool MovieFacts::recorder_format() const {
  return has_header && header.FrameBytes == movie::kRecordedFrameBytes &&
         header.RowBytes == movie::kRecordedRowBytes;
}

bool MovieFacts::cut_recording() const {
  return playable() && header.LastFrame == 0 && held.whole > 1;
}

bool MovieFacts::counts_agree() const {
  return held.whole == header_frames;
}

MovieFacts FactsOf(std::uint64_t size, const movie::HeaderBytes& header) {
  MovieFacts facts;
  facts.size = size;
  facts.has_header = size >= movie::kHeaderBytes;
  if (!facts.has_header) return facts;
  facts.header = movie::DecodeHeader(header);
  facts.refusal = movie::PlayerRefusal(facts.header);
  facts.header_frames = movie::HeaderFrames(facts.header);
  facts.held = movie::FramesInSize(facts.header, size);
  return facts;
}

std::optional<MovieFacts> ReadMovieFacts(const std::string& path, std::string& error) {
  std::optional<OpenedFile> file = OpenForReading(path, error);
  if (!file) return std::nullopt;
  return ReadMovieFacts(*file, error);
}

std::optional<MovieFacts> ReadMovieFacts(const OpenedFile& file, std::string& error) {
  movie::HeaderBytes header{};
  const long long read = ReadAt(file.fd.get(), header.data(), header.size(), 0);
  if (read < 0) {
    error = SystemError(errno);
    return std::nullopt;
  }
  // A file that shrinks under us is judged by what could be read.
  const std::uint64_t size =
      read < movie::kHeaderBytes ? static_cast<std::uint64_t>(read) : file.size;
  return FactsOf(size, header);
}

std::string NotARecordingReason(int fd, const MovieFacts& facts) {
  if (!facts.has_header) return NotAMovieReason(facts);
  if (!facts.recorder_format()) {
    return "its frames are " + Counted(facts.header.FrameBytes, "byte") + " of " +
           std::to_string(facts.header.RowBytes) + "-byte rows, not the recorder's " +
           std::to_string(movie::kRecordedFrameBytes) + " of " +
           std::to_string(movie::kRecordedRowBytes);
  }
  std::vector<std::uint8_t> picture(movie::kPictureBytes);
  const std::uint64_t frames = facts.held.whole + (facts.held.partial_bytes > 0 ? 1 : 0);
  for (std::uint64_t k = 0; k < frames; ++k) {
    const std::uint64_t offset = movie::MovieSize(facts.header, k);
    const long long read = ReadAt(fd, picture.data(), picture.size(), offset);
    if (read < 0) return SystemError(errno);
    const auto end = picture.begin() + read;
    const auto wrong = std::find_if(picture.begin(), end,
                                    [](std::uint8_t level) { return level > movie::kMaxLevel; });
    if (wrong != end) {
      return "byte " + std::to_string(wrong - picture.begin()) + " of frame " + std::to_string(k) +
             "'s picture is " + std::to_string(*wrong) + ", not a grey level (0 to " +
             std::to_string(movie::kMaxLevel) + ")";
    }
  }
  return "";
}

std::string NotAMovieReason(const MovieFacts& facts) {
  if (!facts.has_header) {
    return "not a movie: " + Counted(facts.size, "byte") + ", less than the 6-byte header";
  }
  const movie::MovieHeader& h = facts.header;
  const std::string says = "not a movie: header says " + std::to_string(h.FrameBytes) +
                           "-byte frames of " + std::to_string(h.RowBytes) + "-byte rows";
  switch (facts.refusal) {
    case movie::Refusal::kNone:
      return "";
    case movie::Refusal::kNoRowBytes:
      return says;
    case movie::Refusal::kPastBuffer:
      return says + ", past the player's " + std::to_string(movie::kFrameBufferBytes) +
             "-byte frame buffer";
    case movie::Refusal::kPastScreen:
      return says + ": " + std::to_string(movie::ShownRows(h)) +
             " rows, past the end of the screen";
  }
  return says;
}

std::string Finding(const MovieFacts& facts) {
  if (!facts.playable()) return NotAMovieReason(facts);
  if (facts.empty_frames()) {
    return "its frames are empty: the header says " + Counted(facts.header_frames, "frame") +
           " of 0 bytes";
  }
  if (!facts.counts_agree()) {
    std::string text = "header says " + Counted(facts.header_frames, "frame") +
                       ", the file holds " + Counted(facts.held.whole, "whole frame");
    if (facts.held.partial_bytes > 0 && facts.header.FrameBytes > 0) {
      text += " and a cut-short one of " + Counted(facts.held.partial_bytes, "byte");
    }
    if (facts.cut_recording()) text += " (a cut recording)";
    return text;
  }
  if (facts.held.partial_bytes > 0) {
    if (facts.header.FrameBytes == 0) {
      return Counted(facts.held.partial_bytes, "byte") + " past the frames, which take none";
    }
    return "its last frame is cut short: " + std::to_string(facts.held.partial_bytes) + " of " +
           Counted(facts.header.FrameBytes, "byte");
  }
  return "";
}

}  // namespace grabmovie
