// A built program run in the background, for end-to-end tests that drive it while it
// runs (keys into its window, a close request, a signal). Its standard output and error go
// to files; a test that leaves it running has it killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"

namespace test_support {

class Child {
 public:
  // Starts `argv` (argv[0] is a path) in `work_dir` with standard input from /dev/null,
  // standard output and error to work_dir/stdout.txt and work_dir/stderr.txt, and without
  // the environment variables `unset_env`. started() is false when it could not start.
  Child(const std::vector<std::string>& argv, const std::filesystem::path& work_dir,
        const std::vector<std::string>& unset_env = {});
  // Kills it (SIGKILL) and reaps it when it is still running.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether it has ended, leaving it to Wait to collect.
  bool Ended() const;
  pid_t pid() const { return pid_; }
  // Waits up to `limit` for it to end: its exit code or signal and what it wrote. At the
  // limit it is killed and the result says timed_out. Call once.
  test_support::ProcessResult Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::filesystem::path work_dir_;
};

}  // namespace test_support
