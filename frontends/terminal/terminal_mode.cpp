// Raw mode and its undoing. The one piece of process-wide state here is what a
// signal handler needs to put the terminal back (a handler can reach nothing
// else); only one TerminalMode can own it at a time.
#include "frontends/terminal/private/terminal_mode.h"
#include "frontends/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "render/terminal_sequences.h"

namespace pc {
namespace {

// Signals that end the process while the terminal is raw: the crash signals, and those
// whose default action ends it at once. Each puts the terminal back first, then acts as it
// did before the front end.
constexpr std::array<int, 10> kEndSignals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,
                                             SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU};

struct SignalRestore {
  std::atomic<bool> armed{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  termios raw{};
  std::atomic<int> picture_rows{0};
  // Set when the terminal was given back and taken again (a stop and a continue): what it
  // showed meanwhile is not the picture.
  std::atomic<bool> redraw{false};
  std::array<struct sigaction, kEndSignals.size()> previous{};
  std::array<bool, kEndSignals.size()> handled{};
  struct sigaction previous_stop {
  }, previous_continue{};
  bool stop_handled = false, continue_handled = false;
  std::array<char, 64> cleanup{};  // NUL-terminated: written before the reset
};

SignalRestore g_restore;  // process-wide: see the top of this file

// Appends the decimal digits of `value` (>= 0) at `out`; returns the end.
char* AppendNumber(char* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 11);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* Append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The cursor hidden, no autowrap (so the bottom right cell can be drawn without scrolling).
char* AppendEnter(char* out) {
  return Append(Append(out, terminal::kHideCursor), terminal::kAutowrapOff);
}

// Normal colours, cursor shown, autowrap back on.
char* AppendReset(char* out) {
  return Append(Append(Append(out, terminal::kResetColours), terminal::kShowCursor),
                terminal::kAutowrapOn);
}

// Writes `size` bytes from a signal handler. The descriptor is made non-blocking while it
// does, so that a terminal that reads nothing (a hung connection) holds the signal's action
// for WriteAll's patience, not for ever.
void WriteFromHandler(int fd, const char* data, std::size_t size) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  WriteAll(fd, data, size);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

// Writes the reset and restores the saved settings. Async-signal-safe when `in_handler`,
// which also first ends any escape sequence that the signal cut short.
void Restore(const SignalRestore& restore, bool in_handler) {
  char buffer[160];
  char* out = buffer;
  if (in_handler) *out++ = '\x18';
  out = Append(out, restore.cleanup.data());
  out = AppendReset(out);
  const int rows = restore.picture_rows.load();
  out = Append(out, terminal::kCsi);
  out = AppendNumber(out, rows > 0 ? rows : 1);
  out = Append(out, rows > 0 ? ";1H\r\n" : ";1H");
  const auto size = static_cast<std::size_t>(out - buffer);
  if (in_handler) {
    WriteFromHandler(restore.out_fd, buffer, size);
  } else {
    WriteAll(restore.out_fd, buffer, size);
  }
  tcsetattr(restore.in_fd, in_handler ? TCSANOW : TCSADRAIN, &restore.saved);
}

// Raw mode and the cursor hidden again, and the whole picture to be drawn: after a stop,
// the shell has written over it. Async-signal-safe.
void TakeTerminalBack() {
  tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.raw);
  char buffer[32];
  const char* end = AppendEnter(buffer);
  WriteFromHandler(g_restore.out_fd, buffer, static_cast<std::size_t>(end - buffer));
  g_restore.redraw = true;
}

extern "C" void OnEndSignal(int signal) {
  if (g_restore.armed.exchange(false)) Restore(g_restore, true);
  // Let the signal act as it did before the front end: the default action, or a handler
  // that was there first (such as a sanitizer's report).
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    if (kEndSignals[i] == signal) sigaction(signal, &g_restore.previous[i], nullptr);
  }
  raise(signal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// SIGTSTP: the terminal goes back to the shell, the process stops as it would have, and
// when it goes on the terminal is taken again. (In a process group that no shell looks
// after, the kernel drops the stop, and the run just goes on.)
extern "C" void OnStopSignal(int) {
  const int saved_errno = errno;
  const bool armed = g_restore.armed.load();
  if (armed) Restore(g_restore, true);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);  // stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  if (armed && g_restore.armed.load()) TakeTerminalBack();
  errno = saved_errno;
}

// SIGCONT, after a stop of any kind (SIGSTOP too, which cannot be caught).
extern "C" void OnContinueSignal(int) {
  const int saved_errno = errno;
  if (g_restore.armed.load()) TakeTerminalBack();
  errno = saved_errno;
}

// Installs `handler` for `signal` and keeps the previous action in `previous`; a signal
// that the run was started with ignored stays ignored (false).
bool Install(int signal, void (*handler)(int), int flags, struct sigaction& previous) {
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return sigaction(signal, &action, nullptr) == 0;
}

void InstallHandlers() {
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    // SA_NODEFER, so that the handler's own raise() acts at once.
    g_restore.handled[i] = Install(kEndSignals[i], OnEndSignal, SA_NODEFER, g_restore.previous[i]);
  }
  g_restore.stop_handled = Install(SIGTSTP, OnStopSignal, SA_RESTART, g_restore.previous_stop);
  g_restore.continue_handled =
      Install(SIGCONT, OnContinueSignal, SA_RESTART, g_restore.previous_continue);
}

void PutBackHandlers() {
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    if (g_restore.handled[i]) sigaction(kEndSignals[i], &g_restore.previous[i], nullptr);
  }
  if (g_restore.stop_handled) sigaction(SIGTSTP, &g_restore.previous_stop, nullptr);
  if (g_restore.continue_handled) sigaction(SIGCONT, &g_restore.previous_continue, nullptr);
}

}  // namespace

void RestoreTerminalBeforeExit() {
  if (g_restore.armed.exchange(false)) Restore(g_restore, true);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  int stalls = 0;
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      stalls = 0;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 50) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 20);
    } else {
      return false;
    }
  }
  return true;
}

std::unique_ptr<TerminalMode> TerminalMode::Enter(int in_fd, int out_fd, std::string& error) {
  termios saved{};
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved) != 0) {
    error = "standard input is not a terminal";
    return nullptr;
  }
  if (g_restore.armed.load()) {
    error = "the terminal is already in use by another front end";
    return nullptr;
  }
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on, so a stray line on standard error still starts at column 1.

  // All the handlers need is written before they are installed.
  g_restore.in_fd = in_fd;
  g_restore.out_fd = out_fd;
  g_restore.saved = saved;
  g_restore.raw = raw;
  g_restore.picture_rows = 0;
  g_restore.cleanup.fill('\0');
  g_restore.redraw = false;
  InstallHandlers();
  g_restore.armed = true;
  if (tcsetattr(in_fd, TCSADRAIN, &raw) != 0) {
    error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    g_restore.armed = false;
    PutBackHandlers();
    return nullptr;
  }
  char buffer[32];
  const char* end = AppendEnter(buffer);
  WriteAll(out_fd, buffer, static_cast<std::size_t>(end - buffer));
  return std::unique_ptr<TerminalMode>(new TerminalMode());
}

TerminalMode::~TerminalMode() {
  if (!g_restore.armed.exchange(false)) return;
  PutBackHandlers();
  Restore(g_restore, false);
}

void TerminalMode::SetPictureRows(int rows) {
  g_restore.picture_rows = rows;
}

bool TerminalMode::TakeRedraw() {
  return g_restore.redraw.exchange(false);
}

void TerminalMode::SetCleanup(std::string_view bytes) {
  // Cleared first, so that a crash meanwhile writes a prefix at worst.
  g_restore.cleanup[0] = '\0';
  const std::size_t length = std::min(bytes.size(), g_restore.cleanup.size() - 1);
  std::memcpy(g_restore.cleanup.data() + 1, bytes.data() + (length > 0 ? 1 : 0),
              length > 0 ? length - 1 : 0);
  g_restore.cleanup[length] = '\0';
  if (length > 0) g_restore.cleanup[0] = bytes[0];
}

}  // namespace pc
