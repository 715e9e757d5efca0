#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// The child's exit code once it has ended before `deadline`, else nullopt (still running).
// -1 when it died of a signal.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  if (!WaitUntil(pid, Clock::now() + std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    WaitUntil(pid, Clock::now() + std::chrono::seconds(5));
  }
}

// Spawns `arguments` with file actions `actions`; the pid, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Closes a file descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::unique_ptr<XvfbDisplay> XvfbDisplay::Start(std::string& error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  Fd read_end{ends[0]}, write_end{ends[1]};
  // Xvfb picks a free display number and writes it to descriptor 3 once it is ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = Spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) {
    error = "cannot start Xvfb";
    return nullptr;
  }
  close(write_end.fd);
  write_end.fd = -1;

  std::string number;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (number.empty() || number.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{read_end.fd, POLLIN, 0};
    char chunk[16];
    ssize_t got = 0;
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        (got = read(read_end.fd, chunk, sizeof chunk)) <= 0) {
      if (got < 0 && errno == EINTR) continue;
      Stop(pid);
      error = "Xvfb did not report a display number";
      return nullptr;
    }
    number.append(chunk, static_cast<std::size_t>(got));
  }
  number.pop_back();

  std::optional<std::string> previous;
  if (const char* display = std::getenv("DISPLAY")) previous = display;
  const std::string name = ":" + number;
  setenv("DISPLAY", name.c_str(), 1);
  return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, name, std::move(previous)));
}

XvfbDisplay::XvfbDisplay(pid_t pid, std::string name, std::optional<std::string> previous_display)
    : pid_(pid), name_(std::move(name)), previous_display_(std::move(previous_display)) {}

XvfbDisplay::~XvfbDisplay() {
  Stop(pid_);
  if (previous_display_) {
    setenv("DISPLAY", previous_display_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

int RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  const pid_t pid = Spawn(arguments, nullptr);
  if (pid < 0) return -1;
  if (auto code = WaitUntil(pid, Clock::now() + limit)) return *code;
  Stop(pid);
  return -1;
}

}  // namespace test_support
