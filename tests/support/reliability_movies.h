// Reading back the movie files grabvga writes, for the reliability tests: is
// a file a movie of whole frames, and how many.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline constexpr std::size_t kMovieHeaderBytes = 6;
inline constexpr std::size_t kFrameRecordBytes = 11666;  // FrameBytes as recorded
inline constexpr std::uint16_t kRowBytes = 140;
inline constexpr std::size_t kPictureBytes = 8820;  // 63 rows of 140: the rest is the buffer's
inline constexpr std::uint8_t kBrightestGrey = 12;

// The bytes of a file; nullopt when it cannot be read as one.
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path);

// Word `index` (0: LastFrame, 1: FrameBytes, 2: RowBytes) of a movie's header.
std::uint16_t HeaderWord(const std::vector<std::uint8_t>& movie, int index);

// Success when `movie` is a movie of whole frames as the recorder writes them in a run
// that has played nothing: 6 + n * 11 666 bytes, FrameBytes 11 666 and RowBytes 140, each
// frame's picture bytes grey levels 0 to 12 and its other bytes 0. `frames` gets n.
::testing::AssertionResult IsWholeMovie(const std::vector<std::uint8_t>& movie,
                                        std::size_t* frames = nullptr);

// The same for the file at `path`, which must exist.
::testing::AssertionResult IsWholeMovieFile(const std::filesystem::path& path,
                                            std::size_t* frames = nullptr);

// The text of a file, empty when there is none.
std::string ReadText(const std::filesystem::path& path);

}  // namespace test_support
