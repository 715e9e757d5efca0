#include "grabmovie/tool_io.h"

#include <cstdio>

namespace grabmovie {

int Fail(ToolIo& io, std::string_view message) {
  io.err << "grabmovie: " << Printable(message) << "\n";
  io.err.flush();
  return kExitError;
}

std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return out;
}

std::string Counted(std::uint64_t n, std::string_view noun) {
  return Grouped(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace grabmovie
