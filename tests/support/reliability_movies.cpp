#include "tests/support/reliability_movies.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace test_support {

std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint16_t HeaderWord(const std::vector<std::uint8_t>& movie, int index) {
  const auto at = static_cast<std::size_t>(2 * index);
  if (movie.size() < at + 2) return 0;
  return static_cast<std::uint16_t>(movie[at] | movie[at + 1] << 8);
}

::testing::AssertionResult IsWholeMovie(const std::vector<std::uint8_t>& movie,
                                        std::size_t* frames) {
  if (movie.size() < kMovieHeaderBytes) {
    return ::testing::AssertionFailure() << "only " << movie.size() << " bytes: no header";
  }
  const std::size_t body = movie.size() - kMovieHeaderBytes;
  if (body % kFrameRecordBytes != 0) {
    return ::testing::AssertionFailure()
           << movie.size() << " bytes: " << body / kFrameRecordBytes << " frames and "
           << body % kFrameRecordBytes << " bytes of a cut frame";
  }
  if (HeaderWord(movie, 1) != kFrameRecordBytes || HeaderWord(movie, 2) != kRowBytes) {
    return ::testing::AssertionFailure()
           << "header FrameBytes " << HeaderWord(movie, 1) << ", RowBytes " << HeaderWord(movie, 2);
  }
  const std::size_t count = body / kFrameRecordBytes;
  for (std::size_t n = 0; n < count; ++n) {
    const auto frame =
        movie.begin() + static_cast<std::ptrdiff_t>(kMovieHeaderBytes + n * kFrameRecordBytes);
    const auto picture_end = frame + kPictureBytes;
    const auto frame_end = frame + kFrameRecordBytes;
    if (!std::all_of(frame, picture_end, [](std::uint8_t b) { return b <= kBrightestGrey; })) {
      return ::testing::AssertionFailure() << "frame " << n << " has a picture byte above 12";
    }
    if (!std::all_of(picture_end, frame_end, [](std::uint8_t b) { return b == 0; })) {
      return ::testing::AssertionFailure() << "frame " << n << " has bytes past its picture";
    }
  }
  if (frames) *frames = count;
  return ::testing::AssertionSuccess() << count << " whole frames";
}

::testing::AssertionResult IsWholeMovieFile(const std::filesystem::path& path,
                                            std::size_t* frames) {
  const auto movie = ReadBytes(path);
  if (!movie) return ::testing::AssertionFailure() << path << " is not a file";
  return IsWholeMovie(*movie, frames) << " (" << path.filename().string() << ")";
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
