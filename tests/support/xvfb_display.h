// A private X server for tests that open windows: Xvfb on a display number of its own
// choosing, with DISPLAY pointing at it for as long as it lives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class XvfbDisplay {
 public:
  // nullptr and a one-line `error` when Xvfb cannot start or does not answer within 20 s.
  static std::unique_ptr<XvfbDisplay> Start(std::string& error);
  // Stops the server and puts DISPLAY back as it was.
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }  // such as ":3"

 private:
  XvfbDisplay(pid_t pid, std::string name, std::optional<std::string> previous_display);

  pid_t pid_;
  std::string name_;
  std::optional<std::string> previous_display_;
};

// Runs `arguments` (a program found on PATH, then its arguments) with this process's
// environment and waits up to `limit`. Its exit code; -1 if it could not start, died of a
// signal or was stopped at the limit.
int RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds limit);

}  // namespace test_support
