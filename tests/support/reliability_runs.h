// Runs of grabvga for the reliability tests: in-process on an unpaced
// emulated PC in a directory the test chose (which may be read-only or full),
// with the built-in test picture on printer port 1.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

struct InProcessRun {
  int exit_code = 0;
  // What the machine wrote for standard error, then the lost files' lines it ends with.
  std::string messages;
};

// Runs grabvga with `keys` as its key script and `work_dir` as its current directory;
// `keep_earlier` false runs it as --backup=none does.
InProcessRun RunGrabVgaIn(const std::filesystem::path& work_dir, const std::string& keys,
                          bool keep_earlier = true);

}  // namespace test_support
