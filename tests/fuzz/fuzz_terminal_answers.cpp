// Fuzz target: the reader of the terminal's answers to grabvga's queries, on any bytes
// split across reads at any points. The answers and the bytes left for the key decoder must
// come out the same as for the whole input read at once; what is left keeps the order of
// the input's bytes and is all of it when the input holds no Escape; the numbers taken are
// never negative and stay bounded, whatever the terminal claims.
//
// Input: byte 0 the number of split points (up to 16), the next ones the points (each taken
// modulo the length of the rest); the rest what the terminal sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/private/terminal_probe.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

constexpr int kLargestNumber = 100000;

struct Read {
  frontends::TerminalAnswers answers;
  std::string rest;
};

Read ReadAll(std::string_view bytes, const std::vector<std::size_t>& splits) {
  frontends::AnswerReader reader;
  std::size_t from = 0;
  for (const std::size_t at : splits) {
    reader.Feed(bytes.substr(from, at - from));
    from = at;
  }
  reader.Feed(bytes.substr(from));
  Read read{reader.answers(), reader.TakeRest()};
  Check(reader.TakeRest().empty());  // taken once
  return read;
}

bool Same(const frontends::TerminalAnswers& a, const frontends::TerminalAnswers& b) {
  return a.answered == b.answered && a.sixel == b.sixel && a.kitty == b.kitty &&
         a.pixel_width == b.pixel_width && a.pixel_height == b.pixel_height &&
         a.image_width == b.image_width && a.image_height == b.image_height;
}

bool Bounded(int n) {
  return n >= 0 && n <= kLargestNumber;
}

// Whether `part` is `whole` with some bytes left out.
bool Subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<fuzz::SplitInput> input = fuzz::ReadSplitInput(data, size);
  if (!input) return 0;
  const auto& [bytes, splits] = *input;

  const Read whole = ReadAll(bytes, {});
  const Read split = ReadAll(bytes, splits);
  Check(Same(whole.answers, split.answers));
  Check(whole.rest == split.rest);
  const frontends::TerminalAnswers& a = whole.answers;
  Check(Bounded(a.pixel_width) && Bounded(a.pixel_height));
  Check(Bounded(a.image_width) && Bounded(a.image_height));
  Check(Subsequence(whole.rest, bytes));
  if (bytes.find('\x1b') == std::string_view::npos) {
    Check(whole.rest == bytes);
    Check(!a.answered && !a.sixel && !a.kitty);
  }
  return 0;
}
