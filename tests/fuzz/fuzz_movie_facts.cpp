// Fuzz target: what grabmovie reads from a movie's header and size, for any header and any
// size up to 2^64 - 1 bytes. The frames held and the bytes left must add up to the size;
// the header's count must be the player's; a file is whole exactly when nothing is found,
// and playable exactly when nothing makes it "not a movie"; and the header a repair gives
// (LastFrame set from the whole frames) must count them, at the size the repair writes.
//
// Input: bytes 0 to 7 the size (low byte first), the next 6 the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "grabmovie/movie_facts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

constexpr std::size_t kSizeBytes = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSizeBytes + movie::kHeaderBytes) return 0;
  std::uint64_t file_size = 0;
  for (std::size_t i = 0; i < kSizeBytes; ++i) file_size |= std::uint64_t{data[i]} << (8 * i);
  movie::HeaderBytes bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = data[kSizeBytes + i];

  const grabmovie::MovieFacts facts = grabmovie::FactsOf(file_size, bytes);
  Check(facts.size == file_size);
  Check(facts.has_header == (file_size >= movie::kHeaderBytes));
  Check(facts.playable() == grabmovie::NotAMovieReason(facts).empty());
  Check(facts.whole() == grabmovie::Finding(facts).empty());
  if (!facts.has_header) return 0;

  const movie::MovieHeader& header = facts.header;
  Check(movie::EncodeHeader(header) == bytes);
  Check(facts.header_frames == (header.LastFrame + 1u) % 65536u);
  const std::uint64_t body = file_size - movie::kHeaderBytes;
  if (header.FrameBytes == 0) {
    Check(facts.held.whole == facts.header_frames && facts.held.partial_bytes == body);
  } else {
    Check(facts.held.partial_bytes < header.FrameBytes);
    Check(facts.held.whole == body / header.FrameBytes);
    Check(movie::MovieSize(header, facts.held.whole) + facts.held.partial_bytes == file_size);
  }
  if (facts.cut_recording()) Check(!facts.counts_agree());

  // What a repair writes: the whole frames counted, the cut-short one kept or dropped.
  if (!facts.playable() || facts.held.whole > movie::kMaxHeaderFrames) return 0;
  if (header.FrameBytes == 0) return 0;  // the count is the header's: nothing to set
  movie::MovieHeader repaired = header;
  repaired.LastFrame = static_cast<std::uint16_t>(facts.held.whole - 1);
  const std::uint64_t whole_size = movie::MovieSize(repaired, facts.held.whole);
  for (const std::uint64_t written : {whole_size, whole_size + facts.held.partial_bytes}) {
    const grabmovie::MovieFacts after = grabmovie::FactsOf(written, movie::EncodeHeader(repaired));
    Check(after.playable() && after.counts_agree());
    Check(after.held.whole == facts.held.whole);
    Check(after.whole() == (written == whole_size));
  }
  return 0;
}
