#include "tests/support/reliability_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace test_support {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(2);

// Closes a file descriptor at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

test_support::ProcessResult RunAndSignal(const std::vector<std::string>& argv,
                                         const std::filesystem::path& work_dir,
                                         const SignalPlan& plan) {
  test_support::ProcessResult result;
  // Standard error goes to an unlinked file: no pipe to fill, nothing left in work_dir.
  char err_name[] = "/tmp/grab-reliability-err-XXXXXX";
  const Fd err(::mkstemp(err_name));
  if (err.get() < 0) return result;
  ::unlink(err_name);

  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err.get(), 2);
    if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }

  const auto start = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> signal_at;
  bool signalled = false;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= plan.deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    if (!signal_at && plan.ready()) signal_at = now + plan.after;
    if (signal_at && !signalled && now >= *signal_at) {
      if (plan.send) {
        plan.send(pid);
      } else {
        ::kill(pid, plan.signal);
      }
      signalled = true;
    }
    std::this_thread::sleep_for(kPoll);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);

  ::lseek(err.get(), 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(err.get(), buffer, sizeof buffer)) > 0;) {
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  return result;
}

}  // namespace test_support
