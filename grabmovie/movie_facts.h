// What a movie file's header and size say, read as grabvga's player reads
// them: the header fields, whether the player would refuse them, the frames
// the header gives and the frames the size holds. Only the header and the size
// are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "grabmovie/file_ops.h"
#include "movie/movie_format.h"

namespace grabmovie {

struct MovieFacts {
  std::uint64_t size = 0;
  bool has_header = false;  // the file holds the 6 header bytes
  movie::MovieHeader header;
  movie::Refusal refusal = movie::Refusal::kNone;
  std::uint32_t header_frames = 0;  // the frames the player shows
  movie::FramesHeld held;           // what the size holds

  // The header is one the player plays (it may count no frames).
  bool playable() const { return has_header && refusal == movie::Refusal::kNone; }
  // FrameBytes and RowBytes as the recorder writes them.
  bool recorder_format() const;
  // A recording cut off before its header count was written: LastFrame 0, more than one
  // whole frame.
  bool cut_recording() const;
  // The header counts the whole frames the file holds.
  bool counts_agree() const;
  // The header counts frames of 0 bytes: the player shows each as nothing new.
  bool empty_frames() const { return playable() && header.FrameBytes == 0 && header_frames > 0; }
  // The player shows every frame whole: a playable header that counts the whole frames
  // held, frames that hold something, and nothing cut short after them.
  bool whole() const {
    return playable() && counts_agree() && held.partial_bytes == 0 && !empty_frames();
  }
};

// The facts of a file of `size` bytes whose first bytes are `header` (as many as it has).
MovieFacts FactsOf(std::uint64_t size, const movie::HeaderBytes& header);

// Reads the header and size of the file at `path`; nullopt with `error` set when it cannot
// be read as a file.
std::optional<MovieFacts> ReadMovieFacts(const std::string& path, std::string& error);
// The same of a file already open.
std::optional<MovieFacts> ReadMovieFacts(const OpenedFile& file, std::string& error);

// Why the player would show nothing of a file without a playable header: "not a movie:
// header says 11666-byte frames of 0-byte rows". Empty for a playable header.
std::string NotAMovieReason(const MovieFacts& facts);

// Why the open file `fd` of `facts` does not look like a recording of grabvga's, which
// repair and import rewrite: "its frames are 64 bytes of 56-byte rows, not the recorder's
// 11666 of 140", or a byte of a frame's picture that is no grey level (0 to 12). Empty when
// it looks like one. Reads every frame's picture bytes.
std::string NotARecordingReason(int fd, const MovieFacts& facts);

// What keeps the player from showing the file whole, in a few words; empty when it is whole.
std::string Finding(const MovieFacts& facts);

}  // namespace grabmovie
