// Fuzz target: the terminal key decoder on any bytes, split across reads at any points.
// A terminal may hand a sequence over in pieces, so the keys must come out the same as
// for the whole input read at once. The input's first byte is the number of split points
// (up to 16), the next ones the points (each taken modulo the length of the rest); the
// rest is what the terminal sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "frontends/terminal/private/terminal_keys.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<pc::Key> Decode(std::string_view bytes, const std::vector<std::size_t>& splits) {
  frontends::KeyDecoder decoder;
  std::vector<pc::Key> keys;
  std::size_t from = 0;
  for (const std::size_t at : splits) {
    decoder.Feed(bytes.substr(from, at - from), keys);
    from = at;
  }
  decoder.Feed(bytes.substr(from), keys);
  decoder.Flush(keys);
  if (decoder.Pending()) std::abort();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<fuzz::SplitInput> input = fuzz::ReadSplitInput(data, size);
  if (!input) return 0;
  if (Decode(input->bytes, input->splits) != Decode(input->bytes, {})) std::abort();
  return 0;
}
