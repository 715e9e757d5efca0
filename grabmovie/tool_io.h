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

// Writes "grabmovie: note: " + `message` as one line on standard error.
void Note(ToolIo& io, std::string_view message);

using render::JsonString;  // `text` as a JSON string, always valid UTF-8
using render::Printable;   // `text` with control characters shown as \xNN, so it stays one line

// "1 frame", "2 frames": `n` in plain digits, as other command-line tools write numbers, then
// `noun` with an s unless n is 1.
std::string Counted(std::uint64_t n, std::string_view noun);

}  // namespace grabmovie
