// Fuzz target: the pictures grabmovie draws of a movie's frames, as grabvga's player shows
// them, for any file. Each whole frame's rows must show that frame's bytes (and, past its
// record, what the frame buffer held before any movie), the picture must fit the screen,
// and starting at any frame must give the pictures that playing from the first one gives.
//
// Input: byte 0 the frame to start the second showing at (modulo the frames shown), the
// rest the movie file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "grabmovie/player_pictures.h"
#include "movie/movie_format.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

// Frames shown past the last one the file holds (the player reads nothing there), and the
// most shown of a file.
constexpr std::uint64_t kFramesPastEnd = 2;
constexpr std::uint64_t kMaxFrames = 48;

// The movie in a file of its own, in memory, for the reads of PlayerPictures.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size)
      : fd_(::memfd_create("fuzz-movie", MFD_CLOEXEC)) {
    Check(fd_ >= 0);
    Check(::write(fd_, data, size) == static_cast<ssize_t>(size));
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The rows of a whole frame record as the picture must show them: row y is RowBytes bytes
// from y x RowBytes in the frame buffer, the record's bytes and after them the fresh buffer's.
void CheckWholeFrame(const grabmovie::PlayerPictures& pictures, const movie::MovieHeader& header,
                     const std::uint8_t* record) {
  static const auto fresh = movie::FreshFrameBuffer();
  const std::vector<std::uint8_t>& picture = pictures.picture();
  const int width = pictures.width();
  if (header.RowBytes > width) return;  // longer rows wrap onto the next screen rows
  for (std::uint32_t y = 0; y < movie::ShownRows(header); ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t in_buffer = static_cast<std::size_t>(y) * header.RowBytes + x;
      const std::uint8_t expected =
          in_buffer < header.FrameBytes ? record[in_buffer] : fresh[in_buffer];
      Check(picture[static_cast<std::size_t>(y) * width + x] == expected);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + movie::kHeaderBytes) return 0;
  const std::uint8_t* file = data + 1;
  const std::size_t file_size = size - 1;
  movie::HeaderBytes bytes;
  std::copy_n(file, bytes.size(), bytes.begin());
  const movie::MovieHeader header = movie::DecodeHeader(bytes);
  if (!movie::FramesFit(header)) return 0;
  const movie::FramesHeld held = movie::FramesInSize(header, file_size);
  const std::uint64_t frames =
      std::min<std::uint64_t>(held.whole + (held.partial_bytes > 0) + kFramesPastEnd, kMaxFrames);
  const MemoryFile movie_file(file, file_size);

  grabmovie::PlayerPictures played(movie_file.fd(), file_size, header);
  Check(played.width() >= 1 && played.width() <= 320);
  Check(played.height() >= 1 && played.height() <= 200);
  std::vector<std::vector<std::uint8_t>> shown;
  for (std::uint32_t k = 0; k < frames; ++k) {
    Check(played.Show(k));
    Check(played.picture().size() ==
          static_cast<std::size_t>(played.width()) * static_cast<std::size_t>(played.height()));
    if (k < held.whole && header.FrameBytes > 0) {
      CheckWholeFrame(played, header, file + movie::MovieSize(header, k));
    }
    shown.push_back(played.picture());
  }

  const std::uint32_t start = data[0] % frames;
  grabmovie::PlayerPictures later(movie_file.fd(), file_size, header);
  Check(later.width() == played.width() && later.height() == played.height());
  for (std::uint32_t k = start; k < frames; ++k) {
    Check(later.Show(k));
    Check(later.picture() == shown[k]);
  }
  return 0;
}
