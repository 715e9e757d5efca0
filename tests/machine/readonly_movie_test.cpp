// A movie file that the user may not write still plays: the machine opens it
// for reading when it cannot open it for writing. Root may write any file, so
// a test run as root plays the movie in a child that has become an
// unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const std::vector<std::uint8_t> kRow = {1, 2, 3, 4, 5, 6, 7, 8};

// Outcomes of a play, as a child's exit code.
enum Outcome : int {
  kPlayed = 0,
  kNotPlayed = 1,
  kCannotDropRoot = 77,
  kDirectoryNotReachable = 78,
  kFileWritable = 79,
};

// A directory in /tmp that every user may enter and read, removed with what it holds.
class SharedDir {
 public:
  SharedDir() {
    char name[] = "/tmp/grab-readonly-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
    if (!path_.empty()) ::chmod(path_.c_str(), 0755);
  }
  ~SharedDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Plays QUIB5.MOV in `dir` with grabvga as the current user.
Outcome PlayHere(const fs::path& dir) {
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return kDirectoryNotReachable;
  const int fd = ::open((dir / "QUIB5.MOV").c_str(), O_RDWR);
  if (fd >= 0) {
    ::close(fd);
    return kFileWritable;
  }
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("none");
  run.keys = "5 ~2";
  run.stop_after_idle_key_tests = 2;
  std::ostringstream messages;
  machine::EmulatedPc machine(test_support::RunConfig(std::move(run), dir, &messages));
  if (machine.Run(GrabVgaProgram) != machine::kStoppedExitCode) return kNotPlayed;
  const std::uint8_t* g = machine.Graphics();
  return std::equal(kRow.begin(), kRow.end(), g) ? kPlayed : kNotPlayed;
}

// Plays it in a child that has dropped root for the user nobody.
Outcome PlayAsNobody(const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
        ::geteuid() == 0) {
      ::_exit(kCannotDropRoot);
    }
    ::_exit(PlayHere(dir));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return kNotPlayed;
  return static_cast<Outcome>(WEXITSTATUS(status));
}

TEST(ReadOnlyMovie, PlaysForAUserWhoMayNotWriteIt) {
  SharedDir dir;
  ASSERT_FALSE(dir.path().empty()) << "cannot make a directory in /tmp";
  const fs::path movie = dir.path() / "QUIB5.MOV";
  {
    const grabvga::HeaderBytes header = grabvga::EncodeHeader({0, 8, 8});
    std::ofstream out(movie, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(kRow.data()),
              static_cast<std::streamsize>(kRow.size()));
  }
  ASSERT_EQ(::chmod(movie.c_str(), 0444), 0);

  const Outcome outcome = ::geteuid() == 0 ? PlayAsNobody(dir.path()) : PlayHere(dir.path());
  switch (outcome) {
    case kCannotDropRoot:
      GTEST_SKIP() << "cannot become user " << kNobody;
    case kDirectoryNotReachable:
      GTEST_SKIP() << dir.path() << " cannot be reached by an unprivileged user";
    case kFileWritable:
      GTEST_SKIP() << "this user may write any file";
    case kPlayed:
      break;
    case kNotPlayed:
      ADD_FAILURE() << "the read-only movie did not play";
      break;
  }
  EXPECT_EQ(fs::status(movie).permissions() & fs::perms::all, fs::perms(0444));
}

}  // namespace
