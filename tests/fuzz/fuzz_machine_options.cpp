// Fuzz target: the machine option parser on any command line. The input is
// split into arguments at NUL bytes. A command line that parses leaves the
// program a tail of its arguments; one that does not gives a reason. (That
// the reason is one printable line, whatever the arguments hold, is
// reliability_test's BadInput case: arguments may hold newlines.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/machine_options.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> SplitAtNul(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = SplitAtNul(data, size);
  const auto parsed = app::ParseMachineOptions(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    Check(!error->empty());
    return 0;
  }
  const app::MachineOptions& options = std::get<app::MachineOptions>(parsed);
  const auto& tail = options.program_args;
  Check(tail.size() <= args.size());
  Check(
      std::equal(tail.begin(), tail.end(), args.end() - static_cast<std::ptrdiff_t>(tail.size())));
  if (options.memory_kib) Check(*options.memory_kib <= std::size_t{1} << 20);
  for (const std::string& port : options.ports) Check(!port.empty());
  return 0;
}
