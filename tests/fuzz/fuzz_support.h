// What several fuzz targets share: their check, a work directory, and the split points of
// an input read in pieces.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fuzz {

// A failed check is a finding: libFuzzer keeps the input, the replay names it.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A work directory for one fuzzing process, removed at its end: `name`-XXXXXX in /tmp.
class WorkDir {
 public:
  explicit WorkDir(std::string_view name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Bytes as a terminal might hand them over, in pieces.
struct SplitInput {
  std::string_view bytes;
  std::vector<std::size_t> splits;  // in rising order, each at most bytes.size()
};

// The input's first byte is the number of split points (up to 16), the next ones the
// points (each taken modulo the length of the rest), the rest the bytes; nullopt when the
// input is too short for its count.
inline std::optional<SplitInput> ReadSplitInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxSplits = 16;
  if (size == 0) return std::nullopt;
  const std::size_t count = std::min<std::size_t>(data[0], kMaxSplits);
  if (size < 1 + count) return std::nullopt;
  SplitInput input;
  input.bytes = std::string_view(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
  for (std::size_t i = 0; i < count; ++i) {
    input.splits.push_back(data[1 + i] % (input.bytes.size() + 1));
  }
  std::sort(input.splits.begin(), input.splits.end());
  return input;
}

}  // namespace fuzz
