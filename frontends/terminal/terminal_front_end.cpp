// The terminal front end: raw mode for its life, the screen laid out as cells
// and drawn as the changes since the last frame, keys decoded from standard
// input, all on the front end's own thread.
#include "frontends/terminal/terminal_front_end.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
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

#include "frontends/front_end_screen.h"
#include "frontends/terminal/private/terminal_draw.h"
#include "frontends/terminal/private/terminal_image.h"
#include "frontends/terminal/private/terminal_keys.h"
#include "frontends/terminal/private/terminal_layout.h"
#include "frontends/terminal/private/terminal_mode.h"
#include "frontends/terminal/private/terminal_probe.h"
#include "render/terminal_sequences.h"

namespace frontends {

using pc::Key;
using pc::ScreenSnapshot;

namespace terminal = render::terminal;

namespace {

// How long the rest of an escape sequence may take to follow its ESC.
constexpr int kEscapeWaitMs = 50;
// Reads a HandleInput takes at most, so that a flood of input cannot hold the drawing up.
constexpr int kMaxReadsPerPoll = 64;
// How long a wait for input lasts at most: nothing announces a new size of the terminal,
// which is read between waits.
constexpr auto kSizeLookInterval = std::chrono::milliseconds(50);

// Images are sent at most this often; a picture that changes faster is sent as it
// stands at the next chance, with everything that changed meanwhile.
constexpr auto kImageInterval = std::chrono::milliseconds(40);

struct TerminalSize {
  int columns = 80, rows = 24;
  CellPixels pixels;  // the text area's, when the terminal says
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

TerminalSize QuerySize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_col, size.ws_row, {size.ws_xpixel, size.ws_ypixel}};
}

// Whether the terminal has yet to read bytes written earlier.
bool OutputPending(int fd) {
  int queued = 0;
  return ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0;
}

// The colours half blocks are drawn in. Where images draw mode 13h, only text mode is
// drawn in cells, in the PC's own 16 colours.
ColourDepth DepthOf(TerminalGraphics graphics) {
  switch (graphics) {
    case TerminalGraphics::kTrueColour:
      return ColourDepth::kTrueColour;
    case TerminalGraphics::kSixteen:
      return ColourDepth::kSixteen;
    default:
      return ColourDepth::k256;
  }
}

class TerminalScreen final : public FrontEndScreen {
 public:
  TerminalScreen(std::unique_ptr<TerminalMode> mode, TerminalGraphics asked,
                 const TerminalEnvironment& environment)
      : mode_(std::move(mode)),
        size_(QuerySize(kOut)),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Without an alternate screen, what the terminal showed goes into its scrollback first,
    // so that the queries are written on an empty screen that is then cleared: rxvt-unicode
    // shows the kitty query as text, which was left in the scrollback after the shell's
    // command line.
    if (!environment.HasAlternateScreen()) {
      mode_->Write(std::string(static_cast<std::size_t>(size_.rows), '\n'));
    }
    // Keys typed while the terminal answers are typed at the first look.
    std::string typed;
    const TerminalAnswers answers =
        AskTerminal(kIn, mode_->out_fd(), TerminalQuery(asked, environment), kQueryLimit, typed);
    decoder_.Feed(typed, typed_);
    graphics_ = ChooseGraphics(asked, environment, answers);
    depth_ = DepthOf(graphics_);
    if (graphics_ == TerminalGraphics::kSixel || graphics_ == TerminalGraphics::kKitty) {
      // The largest image answered is sixel's: kitty says none.
      if (graphics_ == TerminalGraphics::kSixel) {
        largest_image_ = {answers.image_width, answers.image_height};
      }
      cell_ = CellSize(size_.pixels.width, size_.pixels.height, size_.columns, size_.rows);
      if (cell_.width == 0) {
        cell_ = CellSize(answers.pixel_width, answers.pixel_height, size_.columns, size_.rows);
      }
      if (cell_.width == 0 && graphics_ == TerminalGraphics::kKitty) {
        cell_ = {8, 16};  // only the scale depends on it: kitty places the image itself
      }
    }
    // Start from a clear screen.
    mode_->Write(std::string(terminal::kResetColours) + std::string(terminal::kCursorHome) +
                 std::string(terminal::kClearScreen));
  }

  ~TerminalScreen() override {
    // The shell's screen comes back, with the last picture below its lines when it shows
    // anything (the image, if any, is deleted as the mode's cleanup).
    std::string farewell;
    if (last_screen_) {
      const CellGrid grid = LayoutScreen(*last_screen_, size_.columns, size_.rows);
      farewell = DrawLines(grid, UsedRows(grid), depth_);
    }
    mode_->End(farewell);
    // An answer that came after the queries' time limit goes, not to the shell.
    tcflush(kIn, TCIFLUSH);
    if (wake_ >= 0) close(wake_);
  }

  void Show(std::unique_ptr<ScreenSnapshot>& screen) override {
    std::swap(last_screen_, screen);
    if (mode_->Writable()) Draw(mode_->TakeRedraw() || QuerySize(kOut) != size_);
  }

  // The terminal's size is read at each call too, so a resize is drawn at once.
  void HandleInput(pc::KeySink& keys, std::chrono::milliseconds timeout) override {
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

 private:
  static constexpr int kIn = STDIN_FILENO;
  static constexpr int kOut = STDOUT_FILENO;

  // Lays out the last screen for the terminal's size and draws what changed (everything
  // after a resize).
  void Draw(bool resized) {
    if (!last_screen_) return;
    if (resized) {
      size_ = QuerySize(kOut);
      const CellPixels cell =
          CellSize(size_.pixels.width, size_.pixels.height, size_.columns, size_.rows);
      if (cell_.width > 0 && cell.width > 0) cell_ = cell;
    }
    if (last_screen_->kind == pc::ScreenKind::kGraphics && DrawImage(resized)) return;
    bool full = resized || !drawn_once_;
    if (image_shown_) {  // the image goes with the cleared screen
      EraseImage();
      full = true;
    }
    CellGrid next = LayoutScreen(*last_screen_, size_.columns, size_.rows);
    mode_->Write(DrawCells(shown_, next, depth_, full));
    shown_ = std::move(next);
    drawn_once_ = true;
  }

  // Mode 13h as an image, whole or the part that changed since the last; false when images
  // are not drawn or not even 1x fits.
  bool DrawImage(bool resized) {
    if (cell_.width <= 0) return false;
    const ImagePlace place = FitImage(size_.columns, size_.rows, cell_, largest_image_);
    if (place.scale == 0) return false;
    const auto now = std::chrono::steady_clock::now();
    std::string bytes;
    const bool whole = !image_shown_ || resized || place != place_;
    if (whole) {
      if (image_shown_) EraseImage();
      bytes = terminal::kResetAndClear;
      bytes += graphics_ == TerminalGraphics::kKitty
                   ? KittyWhole(*last_screen_, place.scale)
                   : SixelPart(*last_screen_, place.scale, cell_,
                               ScaledPart(kWholeScreen, place.scale, cell_));
      if (graphics_ == TerminalGraphics::kKitty) mode_->SetCleanup(KittyDelete());
    } else {
      image_waiting_ = false;
      const PixelRect changed = ChangedPixels(*image_shown_, *last_screen_);
      if (changed.empty()) return true;
      // A picture the terminal has not yet taken in is not followed by another: this one
      // waits, and goes with what changes meanwhile.
      if (now < next_image_ || OutputPending(kOut)) {
        image_waiting_ = true;
        return true;
      }
      const PixelRect part = ScaledPart(changed, place.scale, cell_);
      bytes = graphics_ == TerminalGraphics::kKitty
                  ? KittyPart(*last_screen_, place.scale, part)
                  : SixelPart(*last_screen_, place.scale, cell_, part);
    }
    mode_->Write(bytes);
    place_ = place;
    image_shown_ = *last_screen_;
    next_image_ = now + kImageInterval;
    shown_ = CellGrid{};
    return true;
  }

  void EraseImage() {
    std::string bytes(terminal::kResetAndClear);
    if (graphics_ == TerminalGraphics::kKitty) bytes = KittyDelete() + bytes;
    mode_->Write(bytes);
    mode_->SetCleanup("");
    image_shown_.reset();
    image_waiting_ = false;
  }

  // Reads and types what has arrived, waiting up to `wait_ms` for the first byte, and up to
  // the Escape wait for the rest of a sequence.
  void Pump(pc::KeySink& sink, int wait_ms) {
    if (!mode_->Writable()) {
      // A terminal that reads nothing is drawn on again once it reads.
    } else if (mode_->TakeRedraw() || QuerySize(kOut) != size_) {
      Draw(true);
    } else if (image_waiting_) {
      Draw(false);
    }
    std::vector<Key> keys = std::move(typed_);
    typed_.clear();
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
  TerminalGraphics graphics_ = TerminalGraphics::kTrueColour;
  ColourDepth depth_ = ColourDepth::kTrueColour;
  KeyDecoder decoder_;
  std::vector<Key> typed_;  // keys that came with the terminal's answers
  // Images: the cell size (0 when images are not drawn), the terminal's largest image, where
  // the picture is, what the terminal shows, and when the next part may be sent.
  CellPixels cell_, largest_image_;
  ImagePlace place_;
  std::optional<ScreenSnapshot> image_shown_;
  bool image_waiting_ = false;
  std::chrono::steady_clock::time_point next_image_{};
  std::unique_ptr<ScreenSnapshot> last_screen_;
  CellGrid shown_;
  bool drawn_once_ = false;
  bool input_closed_ = false;
  int wake_;  // the eventfd that Wake writes; -1 when there is none
};

}  // namespace

bool TerminalAvailable() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<FrontEndScreen> OpenTerminalScreen(TerminalGraphics graphics, std::string& error) {
  if (!TerminalAvailable()) {
    error = "standard input and output are not a terminal";
    return nullptr;
  }
  std::fflush(stdout);
  const TerminalEnvironment environment = TerminalEnvironment::FromProcess();
  auto mode =
      TerminalMode::Enter(STDIN_FILENO, STDOUT_FILENO, environment.HasAlternateScreen(), error);
  if (!mode) return nullptr;
  return std::make_unique<TerminalScreen>(std::move(mode), graphics, environment);
}

std::unique_ptr<pc::FrontEnd> OpenTerminalFrontEnd(TerminalGraphics graphics, std::string& error) {
  return OpenFrontEndNow(
      [graphics](std::string& open_error) { return OpenTerminalScreen(graphics, open_error); },
      error);
}

}  // namespace frontends
