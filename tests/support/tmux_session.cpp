#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Runs `args` (args[0] found on PATH) and returns its standard output, or nullopt when it
// could not be run or did not exit with 0.
std::optional<std::string> Run(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    unsetenv("TMUX");  // so that a test run from inside tmux starts a server of its own
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// A socket path of this session's own: pids come round again soon on a busy machine, and a
// server left by an earlier test with the same pid would already hold a session "test".
std::filesystem::path UniqueSocket(const std::string& name) {
  static std::atomic<unsigned> sessions{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::filesystem::temp_directory_path() /
         (name + "-" + std::to_string(getpid()) + "-" + std::to_string(sessions++) + "-" +
          std::to_string(now % 1000000007));
}

}  // namespace

bool TmuxSession::Available() {
  return Run({"tmux", "-V"}).has_value();
}

TmuxSession::TmuxSession(const std::string& name, int columns, int rows,
                         const std::string& shell_command)
    : socket_(UniqueSocket(name)), config_(socket_.string() + ".conf") {
  {
    std::ofstream config(config_);
    config << "set -g status off\nset -g remain-on-exit on\nset -g default-shell /bin/sh\n";
  }
  // A server that fails to start (seen now and then with many tests starting theirs at
  // once) is started again, after a look that no half-started one holds the socket.
  for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
    if (attempt > 0) {
      Tmux({"kill-server"});
      std::error_code ignored;
      std::filesystem::remove(socket_, ignored);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ok_ = Tmux({"new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
                std::to_string(rows), shell_command})
              .has_value();
  }
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove(config_, ignored);
  std::filesystem::remove(socket_, ignored);
}

std::optional<std::string> TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"tmux", "-u", "-S", socket_.string(), "-f", config_.string()};
  command.insert(command.end(), args.begin(), args.end());
  return Run(command);
}

std::vector<std::string> TmuxSession::Capture(bool colours) const {
  std::vector<std::string> rows;
  const auto text = colours ? Tmux({"capture-pane", "-p", "-e", "-t", "test"})
                            : Tmux({"capture-pane", "-p", "-t", "test"});
  if (!text) return rows;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "test"};
  args.insert(args.end(), keys.begin(), keys.end());
  return Tmux(args).has_value();
}

bool TmuxSession::Resize(int columns, int rows) const {
  return Tmux({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y",
               std::to_string(rows)})
      .has_value();
}

std::string TmuxSession::Format(const std::string& format) const {
  auto text = Tmux({"display-message", "-p", "-t", "test", format}).value_or("");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string TmuxSession::WaitForFormat(const std::string& format, const std::string& value,
                                       std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text = Format(format);
  while (text != value && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
    text = Format(format);
  }
  return text;
}

bool TmuxSession::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                          std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (done(Capture())) return true;
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::optional<int> TmuxSession::WaitForText(const std::string& text,
                                            std::chrono::seconds limit) const {
  std::optional<int> found;
  WaitFor(
      [&](const std::vector<std::string>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (rows[i].find(text) != std::string::npos) {
            found = static_cast<int>(i);
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

std::optional<std::string> WaitForFile(const std::filesystem::path& path,
                                       std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    if (file && !text.str().empty()) return text.str();
    std::this_thread::sleep_for(kPollInterval);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace test_support
