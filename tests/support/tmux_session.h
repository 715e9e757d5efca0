// A tmux server of a test's own (its own socket in the temporary directory, no
// user configuration) with one window of a fixed size, for tests that need a
// real terminal.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class TmuxSession {
 public:
  // Whether a tmux program can be run here.
  static bool Available();

  // A server on a socket named after `name` and this process, whose one window, `columns` x `rows`
  // with no status line, runs `shell_command` with sh; the pane stays (dead) after the command
  // ends. ok() is false when it could not be started.
  TmuxSession(const std::string& name, int columns, int rows, const std::string& shell_command);
  // Kills the server.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool ok() const { return ok_; }
  // The pane's text, one string a row (trailing spaces dropped by tmux); with `colours`,
  // with the escape sequences of the cells' colours too.
  std::vector<std::string> Capture(bool colours = false) const;
  // Runs tmux on this session's socket with `args`; its standard output, nullopt on failure.
  std::optional<std::string> Tmux(const std::vector<std::string>& args) const;
  // Types the tmux key names `keys` (such as "Up", "C-c", "Escape") into the pane.
  bool SendKeys(const std::vector<std::string>& keys) const;
  bool Resize(int columns, int rows) const;
  // A tmux format (such as "#{cursor_flag}") expanded for the pane.
  std::string Format(const std::string& format) const;
  // Expands `format` until it reads `value`, for at most `limit`; the last expansion.
  std::string WaitForFormat(const std::string& format, const std::string& value,
                            std::chrono::seconds limit) const;
  // Captures until `done` holds for the rows, for at most `limit`; whether it came to hold.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::seconds limit) const;
  // Captures until a row contains `text`, for at most `limit`; the row's index, or
  // nullopt when it did not show up.
  std::optional<int> WaitForText(const std::string& text, std::chrono::seconds limit) const;

 private:
  std::filesystem::path socket_;
  std::filesystem::path config_;
  bool ok_ = false;
};

// Waits until `path` exists and is not empty, for at most `limit`; its text, or nullopt.
std::optional<std::string> WaitForFile(const std::filesystem::path& path,
                                       std::chrono::seconds limit);

// `text` quoted for sh.
std::string ShellQuote(const std::string& text);

}  // namespace test_support
