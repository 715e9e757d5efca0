// The built programs under valgrind's memcheck: scripted sessions (record,
// snapshot, play, replay and quit; a break during a recording; out of memory;
// grabtext's live picture) must run with no memory errors and no leaks.
// Skipped where valgrind is missing, and in sanitizer builds (which valgrind
// cannot run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/reliability_build.h"
#include "tests/support/reliability_movies.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kValgrindErrorCode = 99;

struct Session {
  std::string name;
  std::string program;
  std::vector<std::string> args;  // after --display=none --unpaced
  int exit_code = 0;
  std::vector<std::string> movies;  // whole movie files the session leaves
};

void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}

const Session kSessions[] = {
    {"RecordPlayQuit",
     "grabvga",
     {"--keys=M ~6 x ~2 F ~2 0 ~3 1 ~2 R ~4 2 ~2 Esc"},
     0,
     {"QUIB0.MOV", "QUIB1.MOV"}},
    {"BreakWhileRecording", "grabvga", {"--keys=M ~4 Ctrl+Break"}, 255, {"QUIB0.MOV"}},
    {"OutOfMemory", "grabvga", {"--memory=100"}, 203, {}},
    {"LiveText", "grabtext", {"--keys=~10 Esc"}, 0, {}},
};

// valgrind's path on PATH; empty when there is none.
std::string FindValgrind() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "valgrind";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

class Memcheck : public ::testing::TestWithParam<Session> {};

TEST_P(Memcheck, NoErrorsAndNoLeaks) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "a sanitizer build: valgrind cannot run it";
  const std::string valgrind = FindValgrind();
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  const Session& session = GetParam();
  const std::string program = test_support::BuiltProgram(session.program);
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";

  test_support::TempDir dir;
  std::vector<std::string> argv = {valgrind,
                                   "--quiet",
                                   "--error-exitcode=" + std::to_string(kValgrindErrorCode),
                                   "--leak-check=full",
                                   "--show-leak-kinds=definite,indirect,possible",
                                   "--errors-for-leak-kinds=definite,indirect,possible",
                                   program,
                                   "--display=none",
                                   "--unpaced"};
  argv.insert(argv.end(), session.args.begin(), session.args.end());
  test_support::ProcessOptions options;
  options.work_dir = dir.path().string();
  options.deadline = 240s;
  const auto result = test_support::RunProcess(argv, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, session.exit_code) << result.err;
  EXPECT_EQ(result.err.find("=="), std::string::npos) << "valgrind reported:\n" << result.err;
  for (const std::string& movie : session.movies) {
    EXPECT_TRUE(test_support::IsWholeMovieFile(dir.path() / movie));
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Memcheck, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return info.param.name; });

}  // namespace
