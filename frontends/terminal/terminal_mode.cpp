// Raw mode and its undoing. The one piece of process-wide state here is what a
// crash handler needs to put the terminal back (a signal handler can reach
// nothing else); only one TerminalMode can own it at a time.
#include "frontends/terminal/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace pc {
namespace {

constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Hide the cursor, no autowrap (so the bottom right cell can be drawn without scrolling).
constexpr char kEnterSequence[] = "\x1b[?25l\x1b[?7l";
// Normal colours, cursor shown, autowrap back on.
constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

struct CrashRestore {
  std::atomic<bool> armed{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  std::atomic<int> picture_rows{0};
  std::array<char, 64> cleanup{};  // NUL-terminated
  std::array<struct sigaction, kCrashSignals.size()> previous{};
};

CrashRestore g_restore;  // process-wide: see the top of this file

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

char* Append(char* out, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

// Writes the reset and restores the saved settings. Async-signal-safe; `cancel` first
// ends any escape sequence that a crash cut short.
void Restore(const CrashRestore& restore, bool cancel) {
  char buffer[160];
  char* out = buffer;
  if (cancel) *out++ = '\x18';
  out = Append(out, restore.cleanup.data());
  out = Append(out, kResetSequence);
  const int rows = restore.picture_rows.load();
  out = Append(out, "\x1b[");
  out = AppendNumber(out, rows > 0 ? rows : 1);
  out = Append(out, rows > 0 ? ";1H\r\n" : ";1H");
  WriteAll(restore.out_fd, buffer, static_cast<std::size_t>(out - buffer));
  tcsetattr(restore.in_fd, cancel ? TCSANOW : TCSADRAIN, &restore.saved);
}

extern "C" void OnCrashSignal(int signal) {
  if (g_restore.armed.exchange(false)) Restore(g_restore, true);
  // Let the signal act as it did before the front end: the default action, or a handler
  // that was there first (such as a sanitizer's report).
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] == signal) sigaction(signal, &g_restore.previous[i], nullptr);
  }
  raise(signal);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void PutBackHandlers() {
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &g_restore.previous[i], nullptr);
  }
}

}  // namespace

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

  g_restore.in_fd = in_fd;
  g_restore.out_fd = out_fd;
  g_restore.saved = saved;
  g_restore.picture_rows = 0;
  g_restore.cleanup.fill('\0');
  struct sigaction action {};
  action.sa_handler = OnCrashSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;  // so that the handler's own raise() acts at once
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &action, &g_restore.previous[i]);
  }
  g_restore.armed = true;
  if (tcsetattr(in_fd, TCSADRAIN, &raw) != 0) {
    error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    g_restore.armed = false;
    PutBackHandlers();
    return nullptr;
  }
  WriteAll(out_fd, kEnterSequence, sizeof kEnterSequence - 1);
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
