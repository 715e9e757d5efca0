// Runs a built program as a child process and sends it a signal at a moment
// chosen from what it has done: once `ready` holds (say, a file it creates
// has appeared), and a given time after that. So a signal never lands before
// the program is up, however slow the machine.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace test_support {

struct SignalPlan {
  int signal = 0;
  std::function<bool()> ready;         // polled every few milliseconds
  std::chrono::milliseconds after{0};  // from the moment `ready` first holds
  std::chrono::milliseconds deadline = std::chrono::seconds(60);  // then SIGKILL
  // If set, sends in place of `signal`: called once with the child's id, and may take a while.
  std::function<void(int pid)> send;
};

// Runs `argv` (argv[0] a path) in `work_dir` with standard input and output on /dev/null;
// `err` of the result holds its standard error. A child that never gets ready is killed at
// the deadline (timed_out) without the plan's signal.
test_support::ProcessResult RunAndSignal(const std::vector<std::string>& argv,
                                         const std::filesystem::path& work_dir,
                                         const SignalPlan& plan);

}  // namespace test_support
