// The program terminal_test runs in a tmux pane, to open the terminal front end on a real
// terminal: shows text, reads keys up to Enter, shows mode 13h, reads keys up to Escape,
// then closes the front end and writes one line after it (or, in the crash scenario, raises
// SIGSEGV with the front end open). The keys read go to files, keys1 and keys2, in
// $TERMINAL_TEST_DIR; $TERMINAL_TEST_SCENARIO is "normal" or "crash".
//   TERMINAL_TEST_DIR=DIR TERMINAL_TEST_SCENARIO=normal|crash terminal_child
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontends/terminal/terminal_front_end.h"
#include "tests/support/terminal_screens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 30s;  // a safety net for the keys the test sends, never a measure

// Keeps the keys typed, as the test reads them back, and whether one with `code` came.
class RecordingSink : public pc::KeySink {
 public:
  void Type(pc::Key key) override {
    text_ += (text_.empty() ? "" : " ") + pc::DescribeKey(key);
    if (key.kind == pc::Key::Kind::kChar) saw_[key.code] = true;
  }
  const std::string& text() const { return text_; }
  bool saw_char(std::uint8_t code) const { return saw_[code]; }

 private:
  std::string text_;
  bool saw_[256] = {};
};

// Waits for a key with character `code`, for at most the safety limit.
void WaitForChar(pc::FrontEnd& front_end, RecordingSink& sink, std::uint8_t code) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!sink.saw_char(code) && std::chrono::steady_clock::now() < deadline) {
    front_end.WaitInput(sink, 100ms);
  }
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

int main() {
  const char* dir = std::getenv("TERMINAL_TEST_DIR");
  const char* scenario = std::getenv("TERMINAL_TEST_SCENARIO");
  if (!dir || !scenario) {
    std::fprintf(stderr,
                 "terminal_child: TERMINAL_TEST_DIR and TERMINAL_TEST_SCENARIO must be set\n");
    return 2;
  }
  {
    std::string error;
    auto front_end =
        frontends::OpenTerminalFrontEnd(frontends::TerminalGraphics::kTrueColour, error);
    if (!front_end) {
      std::fprintf(stderr, "terminal_child: %s\n", error.c_str());
      return 1;
    }
    RecordingSink first, second;
    front_end->Present(test_support::ShadeText());
    WaitForChar(*front_end, first, 13);
    WriteFile(fs::path(dir) / "keys1", first.text());
    front_end->Present(test_support::StatusGraphics());
    WaitForChar(*front_end, second, 27);
    WriteFile(fs::path(dir) / "keys2", second.text());
    if (std::string(scenario) == "crash") std::raise(SIGSEGV);
  }
  // Written after the front end has closed, for the test to find below the picture it left.
  std::printf("terminal_child ended\n");
  return 0;
}
