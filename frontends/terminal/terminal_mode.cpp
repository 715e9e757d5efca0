// Raw mode and its undoing. The one piece of process-wide state here is what a
// signal handler needs to put the terminal back (a handler can reach nothing
// else); only one TerminalMode can own it at a time.
#include "frontends/terminal/private/terminal_mode.h"
#include "frontends/terminal/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "render/terminal_sequences.h"

namespace frontends {

namespace terminal = render::terminal;

namespace {

// Signals that end the process while the terminal is raw: the crash signals, and those
// whose default action ends it at once. Each puts the terminal back first, then acts as it
// did before the front end.
constexpr std::array<int, 10> kEndSignals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,
                                             SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU};

struct SignalRestore {
  std::atomic<bool> armed{false};
  int in_fd = -1;
  int out_fd = -1;         // where everything is written
  bool own_out = false;    // out_fd is the mode's own descriptor, which never blocks
  bool alternate = false;  // the picture is on the alternate screen
  termios saved{};
  termios raw{};
  // Set when the terminal was given back and taken again (a stop and a continue), or read
  // again after a stall: what it shows is not the picture.
  std::atomic<bool> redraw{false};
  // Set when a write gave up on a terminal that took nothing: from then on, until it takes
  // bytes again, each write is tried once.
  std::atomic<bool> stalled{false};
  std::array<struct sigaction, kEndSignals.size()> previous{};
  std::array<bool, kEndSignals.size()> handled{};
  struct sigaction previous_stop {
  }, previous_continue{};
  bool stop_handled = false, continue_handled = false;
  std::array<char, 64> cleanup{};  // NUL-terminated: written before the reset
};

SignalRestore g_restore;  // process-wide: see the top of this file
static_assert(std::atomic<bool>::is_always_lock_free);

char* Append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The alternate screen (when used), the cursor hidden, no autowrap (so the bottom right
// cell can be drawn without scrolling).
char* AppendEnter(char* out) {
  if (g_restore.alternate) out = Append(out, terminal::kEnterAlternateScreen);
  return Append(Append(out, terminal::kHideCursor), terminal::kAutowrapOff);
}

// The shell's screen back: the normal screen, or this one cleared to the terminal's own
// colours with the cursor at its top.
char* AppendLeave(char* out) {
  if (g_restore.alternate) return Append(out, terminal::kLeaveAlternateScreen);
  return Append(Append(Append(out, terminal::kResetColours), terminal::kCursorHome),
                terminal::kClearScreen);
}

// Normal colours, cursor shown, autowrap back on.
char* AppendReset(char* out) {
  return Append(Append(Append(out, terminal::kResetColours), terminal::kShowCursor),
                terminal::kAutowrapOn);
}

// One write of what the terminal takes now, retried only on EINTR. Async-signal-safe.
bool WriteOnce(int fd, const char* data, std::size_t size) {
  ssize_t written;
  do {
    written = write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(size);
}

// Writes to the terminal: with WriteAll's patience, or once when it has stalled; a write
// that gives up marks it stalled. Async-signal-safe. A descriptor that may block (when the
// mode could not open one of its own) is made non-blocking while it does.
bool WriteOut(const char* data, std::size_t size) {
  if (size == 0) return true;
  const int fd = g_restore.out_fd;
  const int flags = g_restore.own_out ? -1 : fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const bool written =
      g_restore.stalled.load() ? WriteOnce(fd, data, size) : WriteAll(fd, data, size);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  if (!written) g_restore.stalled = true;
  return written;
}

// Puts the terminal back: the cleanup, the shell's screen, `farewell`, the reset, then the
// saved settings (at once: waiting for the output to drain could wait for ever). Async-
// signal-safe when `in_handler`, which also first ends any escape sequence that the signal
// cut short.
void Restore(bool in_handler, std::string_view farewell = {}) {
  char buffer[160];
  char* out = buffer;
  if (in_handler) *out++ = terminal::kCancel;
  out = Append(out, g_restore.cleanup.data());
  out = AppendLeave(out);
  WriteOut(buffer, static_cast<std::size_t>(out - buffer));
  WriteOut(farewell.data(), farewell.size());
  out = AppendReset(buffer);
  WriteOut(buffer, static_cast<std::size_t>(out - buffer));
  tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
}

// Raw mode, the screen and the cursor hidden again, and the whole picture to be drawn:
// after a stop, the shell has written over it. Async-signal-safe.
void TakeTerminalBack() {
  tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.raw);
  char buffer[32];
  const char* end = AppendEnter(buffer);
  WriteOut(buffer, static_cast<std::size_t>(end - buffer));
  g_restore.redraw = true;
}

extern "C" void OnEndSignal(int signal) {
  if (g_restore.armed.exchange(false)) Restore(true);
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
  if (armed) Restore(true);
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

// A descriptor of the mode's own on the terminal `fd` writes to, opened anew so that it
// can be non-blocking without changing the shell's; -1 when none can be opened.
int OpenOwnWriter(int fd) {
  char name[256];
  struct stat given {
  }, opened{};
  if (fstat(fd, &given) != 0 || ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  if (fstat(own, &opened) != 0 || opened.st_rdev != given.st_rdev) {
    close(own);
    return -1;
  }
  return own;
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
  if (g_restore.armed.exchange(false)) Restore(true);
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
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 25) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 20);
    } else {
      return false;
    }
  }
  return true;
}

std::unique_ptr<TerminalMode> TerminalMode::Enter(int in_fd, int out_fd, bool alternate_screen,
                                                  std::string& error) {
  termios saved{};
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved) != 0) {
    error = "standard input is not a terminal";
    return nullptr;
  }
  if (g_restore.armed.load()) {
    error = "the terminal is already in use by another front end";
    return nullptr;
  }
  // All the handlers need is written before they are installed.
  const int own = OpenOwnWriter(out_fd);
  g_restore.in_fd = in_fd;
  g_restore.out_fd = own >= 0 ? own : out_fd;
  g_restore.own_out = own >= 0;
  g_restore.alternate = alternate_screen;
  g_restore.saved = saved;
  g_restore.cleanup.fill('\0');
  g_restore.redraw = false;
  g_restore.stalled = false;
  InstallHandlers();
  termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // The suspend key stops the run as it stops any full-screen program; the other keys
  // that make signals (Ctrl+C, Ctrl+\) are keys. Where a stop cannot be handled (SIGTSTP
  // ignored from the start) the suspend key is a key too.
  if (g_restore.stop_handled) {
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  } else {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on, so a stray line on standard error still starts at column 1.
  g_restore.raw = raw;
  g_restore.armed = true;
  if (tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    g_restore.armed = false;
    PutBackHandlers();
    if (own >= 0) close(own);
    return nullptr;
  }
  char buffer[32];
  const char* end = AppendEnter(buffer);
  WriteOut(buffer, static_cast<std::size_t>(end - buffer));
  return std::unique_ptr<TerminalMode>(new TerminalMode());
}

TerminalMode::~TerminalMode() {
  End("");
}

void TerminalMode::End(std::string_view farewell) {
  if (ended_) return;
  ended_ = true;
  if (!g_restore.armed.exchange(false)) return;
  PutBackHandlers();
  Restore(false, farewell);
  if (g_restore.own_out) close(g_restore.out_fd);
}

bool TerminalMode::Write(std::string_view bytes) {
  if (!Writable()) return false;
  if (WriteOut(bytes.data(), bytes.size())) return true;
  g_restore.redraw = true;
  return false;
}

bool TerminalMode::Writable() {
  if (!g_restore.stalled.load()) return true;
  pollfd ready{g_restore.out_fd, POLLOUT, 0};
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
  // It reads again: what the cut write left open is ended, and the picture drawn anew.
  const char cancel = terminal::kCancel;
  if (!WriteOnce(g_restore.out_fd, &cancel, 1)) return false;
  g_restore.stalled = false;
  g_restore.redraw = true;
  return true;
}

int TerminalMode::out_fd() const {
  return g_restore.out_fd;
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

}  // namespace frontends
