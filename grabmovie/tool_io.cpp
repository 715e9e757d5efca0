#include "grabmovie/tool_io.h"

#include <cstdio>

namespace grabmovie {

int Fail(ToolIo& io, std::string_view message) {
  io.err << "grabmovie: " << Printable(message) << "\n";
  io.err.flush();
  return kExitError;
}

void Note(ToolIo& io, std::string_view message) {
  io.err << "grabmovie: note: " << Printable(message) << "\n";
  io.err.flush();
}

std::string Counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace grabmovie
