// The terminal front end: raw mode for its life, the screen laid out as cells
// and drawn as the changes since the last frame, keys decoded from standard
// input, all on the front end's own thread.
#include "frontends/terminal/terminal_front_end.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/front_end_thread.h"
#include "frontends/terminal/terminal_draw.h"
#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_layout.h"
#include "frontends/terminal/terminal_mode.h"

namespace pc {
namespace {

// How long the rest of an escape sequence may take to follow its ESC.
constexpr int kEscapeWaitMs = 50;
// Reads a HandleInput takes at most, so that a flood of input cannot hold the drawing up.
constexpr int kMaxReadsPerPoll = 64;
// How long a wait for input lasts at most: nothing announces a new size of the terminal,
// which is read between waits.
constexpr auto kSizeLookInterval = std::chrono::milliseconds(50);

struct TerminalSize {
  int columns = 80, rows = 24;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

TerminalSize QuerySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_col, size.ws_row};
}

ColourDepth DepthFromEnvironment() {
  const char* colour_term = std::getenv("COLORTERM");
  const std::string_view value = colour_term ? colour_term : "";
  return value == "truecolor" || value == "24bit" ? ColourDepth::kTrueColour
                                                  : ColourDepth::kSixteen;
}

class TerminalScreen final : public ThreadedScreen {
 public:
  explicit TerminalScreen(std::unique_ptr<TerminalMode> mode)
      : mode_(std::move(mode)),
        size_(QuerySize(kOut)),
        depth_(DepthFromEnvironment()),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Push what the terminal showed into its scrollback, then start from a clear screen.
    const std::string scroll(static_cast<std::size_t>(size_.rows), '\n');
    WriteAll(kOut, scroll.data(), scroll.size());
    constexpr char kClear[] = "\x1b[0m\x1b[H\x1b[2J";
    WriteAll(kOut, kClear, sizeof kClear - 1);
  }

  void Show(const ScreenSnapshot& screen) override {
    last_screen_ = screen;
    Draw(mode_->TakeRedraw() || QuerySize(kOut) != size_);
  }

  // The terminal's size is read at each call too, so a resize is drawn at once.
  void HandleInput(KeySink& keys, std::chrono::milliseconds timeout) override {
    Pump(keys, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
  }

  // An eventfd polled beside standard input; writing it is safe from any thread.
  void Wake() override {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

  std::chrono::milliseconds LongestWait() const override {
    return wake_ < 0 ? std::chrono::milliseconds(4) : kSizeLookInterval;
  }

  ~TerminalScreen() override {
    if (wake_ >= 0) close(wake_);
  }

 private:
  static constexpr int kIn = STDIN_FILENO;
  static constexpr int kOut = STDOUT_FILENO;

  // Lays out the last screen for the terminal's size and draws what changed (everything
  // after a resize).
  void Draw(bool resized) {
    if (!last_screen_) return;
    if (resized) size_ = QuerySize(kOut);
    CellGrid next = LayoutScreen(*last_screen_, size_.columns, size_.rows);
    const std::string bytes = DrawCells(shown_, next, depth_, resized || !drawn_once_);
    WriteAll(kOut, bytes.data(), bytes.size());
    shown_ = std::move(next);
    drawn_once_ = true;
    mode_->SetPictureRows(UsedRows(shown_));
  }

  // Reads and types what has arrived, waiting up to `wait_ms` for the first byte, and up to
  // the Escape wait for the rest of a sequence.
  void Pump(KeySink& sink, int wait_ms) {
    if (mode_->TakeRedraw() || QuerySize(kOut) != size_) Draw(true);
    std::vector<Key> keys;
    if (input_closed_) {
      if (wait_ms > 0) WaitFor(-1, wait_ms, true);
    } else {
      for (int reads = 0; reads < kMaxReadsPerPoll && ReadInto(keys, reads == 0 ? wait_ms : 0);
           ++reads) {
      }
      while (decoder_.Pending()) {
        if (!ReadInto(keys, kEscapeWaitMs, false)) decoder_.Flush(keys);
      }
    }
    for (const Key& key : keys) sink.Type(key);
  }

  // One read of standard input after waiting up to `wait_ms` for it to be readable; false
  // when nothing came (or input has ended: a hung-up terminal reads as nothing from then on).
  // A Wake ends the wait only when `wakes` (not in the middle of an escape sequence).
  bool ReadInto(std::vector<Key>& keys, int wait_ms, bool wakes = true) {
    if (input_closed_ || !WaitFor(kIn, wait_ms, wakes)) return false;
    char buffer[256];
    ssize_t count;
    do {
      count = read(kIn, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
      // Readable yet nothing to read: the terminal has hung up.
      if (count == 0 || errno != EAGAIN) input_closed_ = true;
      return false;
    }
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(count)), keys);
    return true;
  }

  // Waits up to `wait_ms` for `fd` (none: -1) to be readable, or for a Wake when `wakes`;
  // true when `fd` is readable.
  bool WaitFor(int fd, int wait_ms, bool wakes) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {wakes ? wake_ : -1, POLLIN, 0}};
    int polled;
    do {
      polled = poll(ready, 2, wait_ms);
    } while (polled < 0 && errno == EINTR && wait_ms == 0);
    if (polled <= 0) return false;
    if (ready[1].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t taken = read(wake_, &count, sizeof count);
    }
    return fd >= 0 && ready[0].revents != 0;
  }

  std::unique_ptr<TerminalMode> mode_;
  TerminalSize size_;
  ColourDepth depth_;
  KeyDecoder decoder_;
  std::optional<ScreenSnapshot> last_screen_;
  CellGrid shown_;
  bool drawn_once_ = false;
  bool input_closed_ = false;
  int wake_;  // the eventfd that Wake writes; -1 when there is none
};

}  // namespace

bool TerminalAvailable() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<FrontEnd> OpenTerminalFrontEnd(std::string& error) {
  if (!TerminalAvailable()) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  std::fflush(stdout);
  return RunOnOwnThread(
      [](std::string& open_error) -> std::unique_ptr<ThreadedScreen> {
        auto mode = TerminalMode::Enter(STDIN_FILENO, STDOUT_FILENO, open_error);
        if (!mode) return nullptr;
        return std::make_unique<TerminalScreen>(std::move(mode));
      },
      error);
}

}  // namespace pc
