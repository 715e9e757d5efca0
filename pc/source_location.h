// The caller's file and line, as GetMem's callers pass them by default: the standard type
// where the library has it, otherwise (emscripten 3.1's libc++) the same over the builtins
// its clang has.
#pragma once

#if __has_include(<source_location>)
#include <source_location>

namespace pc {
using SourceLocation = std::source_location;
}  // namespace pc

#else
#include <cstdint>

namespace pc {

struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation location;
    location.file_ = file;
    location.line_ = line;
    return location;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};

}  // namespace pc
#endif
