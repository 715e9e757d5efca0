// What every grabmovie command writes to: its report, its messages, and
// whether standard error is a terminal (for the progress bar). Messages are
// one line each, "grabmovie: " first, with control characters escaped.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "render/printable.h"

namespace grabmovie {

inline constexpr int kExitFinding = 1;  // check: a file is not a whole movie
inline constexpr int kExitError = 2;    // bad usage, or a file that cannot be read or written

struct ToolIo {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
};

// Writes "grabmovie: " + `message` as one line on standard error; gives kExitError.
int Fail(ToolIo& io, std::string_view message);

using pc::JsonString;  // `text` as a JSON string, always valid UTF-8
using pc::Printable;   // `text` with control characters shown as \xNN, so it stays one line

// `n` in decimal with a space between groups of three digits: 11 666, 65 535.
std::string Grouped(std::uint64_t n);

// "1 frame", "2 frames": `n` grouped, then `noun` with an s unless n is 1.
std::string Counted(std::uint64_t n, std::string_view noun);

}  // namespace grabmovie
