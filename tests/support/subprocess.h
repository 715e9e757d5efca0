// Runs a program as a child process for whole-program tests: arguments in,
// exit code and standard output and error out, with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit by itself
  int signal = 0;      // the signal that ended it, if any
  bool timed_out = false;
  std::string out, err;
};

struct ProcessOptions {
  std::string work_dir = ".";
  std::chrono::milliseconds deadline = std::chrono::seconds(60);
  std::vector<std::string> unset_env;  // variables the child must not see, such as DISPLAY
  int send_signal = 0;                 // sent once `signal_after` has passed, if not 0
  std::chrono::milliseconds signal_after{0};
  // If set, `signal_after` counts from when this file appears (a key script's text: token
  // makes one once the program is running), so that a slow start cannot eat the delay.
  std::string signal_after_file;
  // If set, `signal_after` counts from when the child catches `send_signal` (its handler
  // is in place), so that the signal cannot land before the program's own start.
  bool signal_after_handler = false;
  // If set, runs in the child just before the program starts: to close a descriptor, set a
  // limit or ignore a signal.
  std::function<void()> in_child;
};

// Whether process `pid` has a handler of its own for `signal` (from /proc).
bool CatchesSignal(pid_t pid, int signal);

// Runs `argv` (argv[0] is the program's path) with standard input from /dev/null; kills it
// with SIGKILL after the deadline.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The path of a program the build made (grabvga, grabtext).
std::string BuiltProgram(const std::string& name);

}  // namespace test_support
