// The terminal in raw mode for as long as the terminal front end lives, and
// put back on every way out: the destructor on a normal end, and handlers for
// the signals that end the process (the crash signals SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, and SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU) that restore
// the terminal and then let the signal act as before. SIGTSTP (the terminal's
// suspend key, Ctrl+Z, or a shell's job control) gives the terminal back and
// stops; SIGCONT takes it again. A signal the run was started with ignored is
// left ignored.
//
// Where the terminal has an alternate screen the picture is drawn there, so that
// the shell's screen comes back on every way out; elsewhere the screen is cleared
// to the terminal's own colours on the way out.
//
// Everything is written through a descriptor of the mode's own that never blocks:
// a terminal that reads nothing (a stalled ssh link) holds a write for a moment at
// most, and from then on, until it reads again, what is written is tried once and
// dropped if it is not taken.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace frontends {

class TerminalMode {
 public:
  // Saves the settings of the terminal on `in_fd` and makes it raw: no echo, no line
  // editing, no signals from keys but the suspend key (Ctrl+C reads as 3), CR not turned
  // into LF, reads that never wait. Hides the cursor and turns autowrap off on `out_fd`,
  // after switching to the alternate screen when `alternate_screen`. nullptr and a
  // one-line `error` when `in_fd` is not a terminal or another TerminalMode is alive.
  static std::unique_ptr<TerminalMode> Enter(int in_fd, int out_fd, bool alternate_screen,
                                             std::string& error);

  // Leaves as End("") does, unless End was called.
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // Writes the cleanup, leaves the alternate screen (or clears the screen to the
  // terminal's colours), writes `farewell` (the last picture, as lines that go below
  // the shell's), resets colours, shows the cursor, turns autowrap back on and restores
  // the saved settings.
  void End(std::string_view farewell);

  // Writes `bytes`, waiting a moment at most while the terminal does not take them; false
  // when they were not all written (the terminal is then taken as stalled, and the whole
  // picture is to be drawn again once it reads).
  bool Write(std::string_view bytes);
  // Whether the terminal takes what is written: true unless it stalled and still reads
  // nothing. When it reads again, what a cut write left open is ended first.
  bool Writable();

  // The descriptor everything is written to (for the terminal's queries).
  int out_fd() const;

  // Bytes written first on the way out, a crash included (such as deleting an image); at
  // most 63 of them.
  void SetCleanup(std::string_view bytes);

  // True once after the terminal was taken back on SIGCONT, or it reads again after a
  // stall: the whole picture must be drawn again.
  bool TakeRedraw();

 private:
  TerminalMode() = default;
  bool ended_ = false;
};

// Writes all of `size` bytes to `fd`, retrying on EINTR and waiting (briefly) while the
// descriptor would block. Async-signal-safe. False when the bytes could not all be written.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace frontends
