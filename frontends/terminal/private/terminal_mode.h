// The terminal in raw mode for as long as the terminal front end lives, and
// put back on every way out: the destructor on a normal end, and handlers for
// the signals that end the process (the crash signals SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, and SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU) that restore
// the terminal and then let the signal act as before. SIGTSTP gives the
// terminal back and stops; SIGCONT takes it again. A signal the run was started
// with ignored is left ignored.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

namespace pc {

class TerminalMode {
 public:
  // Saves the settings of the terminal on `in_fd` and makes it raw: no echo, no line
  // editing, no signals from keys (Ctrl+C reads as 3), CR not turned into LF, reads that
  // never wait. Hides the cursor and turns autowrap off on `out_fd`. nullptr and a
  // one-line `error` when `in_fd` is not a terminal or another TerminalMode is alive.
  static std::unique_ptr<TerminalMode> Enter(int in_fd, int out_fd, std::string& error);

  // Resets colours, shows the cursor, turns autowrap back on, moves the cursor below the
  // picture and restores the saved settings.
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // The number of terminal rows the picture now takes from the top (0 when none): the
  // cursor is left on the row below them at the end.
  void SetPictureRows(int rows);
  // Bytes written first on the way out, a crash included (such as deleting an image); at
  // most 63 of them.
  void SetCleanup(std::string_view bytes);

  // True once after the terminal was taken back on SIGCONT: the whole picture must be
  // drawn again.
  bool TakeRedraw();

 private:
  TerminalMode() = default;
};

// Writes all of `size` bytes to `fd`, retrying on EINTR and waiting (briefly) while the
// descriptor would block. Async-signal-safe. False when the bytes could not all be written.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace pc
