// grabmovie's writers (repair, import, export) against what may already be at the name
// they write: nothing, an earlier recording, a file that only reads as a header, links
// (of the file's owner, of another owner, leading nowhere), a FIFO, a device, the input
// itself and a file still open for writing. Each is written as it should be (an earlier
// file kept as the backup) or refused in one line with everything left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/grabmovie_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kFrame = 11666;
constexpr std::uint16_t kRow = 140;

enum class Outcome {
  kWritten,  // exit 0: OUT is a new regular file, an earlier one kept as OUT.~1~
  kLeft,     // exit 0 and nothing changed (repair: nothing to repair)
  kRefused,  // exit 2, one line naming OUT, nothing changed
};

// What is in the folder: each name with its kind and bytes (or a link's target).
std::map<std::string, std::string> Listing(const fs::path& dir) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path path = entry.path();
    std::string what;
    if (fs::is_symlink(fs::symlink_status(path))) {
      what = "-> " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(fs::symlink_status(path))) {
      const Bytes bytes = ReadBytes(path);
      what = std::string(bytes.begin(), bytes.end());
    } else {
      what = "other";
    }
    names[path.filename().string()] = what;
  }
  return names;
}

struct OutCase {
  const char* name;
  // Makes what is at `out` before the run, beside the recording `in`.
  std::function<void(const fs::path& out, const fs::path& in)> make;
  Outcome repair, import, export_;
  bool needs_root = false;
  bool open_for_writing = false;  // `out` stays open for writing during the run
};

std::vector<OutCase> OutCases() {
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame));
  // Reads as a playable header of 17 996-byte frames: the start of an ELF program.
  const Bytes program = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3E};
  return {
      {"nothing", [](const fs::path&, const fs::path&) {}, Outcome::kRefused, Outcome::kWritten,
       Outcome::kWritten},
      {"an earlier recording", [=](const fs::path& out, const fs::path&) { WriteBytes(out, cut); },
       Outcome::kWritten, Outcome::kWritten, Outcome::kWritten},
      {"a file that only reads as a header",
       [=](const fs::path& out, const fs::path&) { WriteBytes(out, program); }, Outcome::kRefused,
       Outcome::kRefused, Outcome::kWritten},
      {"a link to a file that only reads as a header",
       [=](const fs::path& out, const fs::path&) {
         WriteBytes(out.parent_path() / "program", program);
         fs::create_symlink("program", out);
       },
       Outcome::kRefused, Outcome::kRefused, Outcome::kWritten},
      {"a link of another owner to a recording",
       [=](const fs::path& out, const fs::path&) {
         WriteBytes(out.parent_path() / "mine.mov", cut);
         fs::create_symlink("mine.mov", out);
         ASSERT_EQ(::lchown(out.c_str(), 65534, 65534), 0);
       },
       Outcome::kRefused, Outcome::kRefused, Outcome::kRefused, true},
      {"a link leading nowhere",
       [](const fs::path& out, const fs::path&) { fs::create_symlink("nowhere", out); },
       Outcome::kRefused, Outcome::kWritten, Outcome::kWritten},
      {"a FIFO",
       [](const fs::path& out, const fs::path&) { ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); },
       Outcome::kRefused, Outcome::kRefused, Outcome::kRefused},
      {"a device",
       [](const fs::path& out, const fs::path&) {
         ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // /dev/null's
       },
       Outcome::kRefused, Outcome::kRefused, Outcome::kRefused, true},
      {"a link to a device",
       [](const fs::path& out, const fs::path&) { fs::create_symlink("/dev/null", out); },
       Outcome::kRefused, Outcome::kRefused, Outcome::kRefused},
      {"the input itself",
       [](const fs::path& out, const fs::path& in) { fs::create_hard_link(in, out); },
       Outcome::kLeft, Outcome::kWritten, Outcome::kRefused},
      {"a recording open for writing",
       [=](const fs::path& out, const fs::path&) { WriteBytes(out, cut); }, Outcome::kRefused,
       Outcome::kRefused, Outcome::kWritten, false, true},
  };
}

TEST(ExistingOut, EachWriterWritesOrRefusesAsWhatIsThereCallsFor) {
  const bool root = ::geteuid() == 0;
  for (const OutCase& c : OutCases()) {
    if (c.needs_root && !root) continue;
    struct Writer {
      const char* name;
      Outcome outcome;
      std::function<std::vector<std::string>(const std::string& in, const std::string& out)> args;
    };
    const std::vector<Writer> writers = {
        {"repair", c.repair,
         [](const std::string&, const std::string& out) {
           return std::vector<std::string>{"repair", out};
         }},
        {"import", c.import,
         [](const std::string&, const std::string& out) {
           return std::vector<std::string>{"import", "--frames=2", "pattern", out};
         }},
        {"export", c.export_,
         [](const std::string& in, const std::string& out) {
           return std::vector<std::string>{"export", in, out};
         }},
    };
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.name) + " onto " + c.name);
      test_support::TempDir dir;
      const fs::path in = dir.path() / "in.mov";
      WriteBytes(in, MovieBytes(1, kFrame, kRow, FrameRecords(2, kFrame)));
      const fs::path out = dir.path() / "OUT.gif";
      c.make(out, in);
      const auto before = Listing(dir.path());
      const int writer = c.open_for_writing ? ::open(out.c_str(), O_WRONLY | O_CLOEXEC) : -1;
      const ToolRun run = RunTool(w.args(in.string(), out.string()));
      if (writer >= 0) ::close(writer);
      switch (w.outcome) {
        case Outcome::kRefused:
          EXPECT_EQ(run.code, 2) << run.out;
          EXPECT_TRUE(run.err.starts_with("grabmovie: " + out.string() + ": ")) << run.err;
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
          EXPECT_EQ(Listing(dir.path()), before);
          break;
        case Outcome::kLeft:
          EXPECT_EQ(run.code, 0) << run.err;
          EXPECT_EQ(Listing(dir.path()), before);
          break;
        case Outcome::kWritten: {
          EXPECT_EQ(run.code, 0) << run.err;
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
          auto after = Listing(dir.path());
          const std::string backup = "OUT.gif.~1~";
          if (before.contains("OUT.gif")) {
            EXPECT_EQ(after[backup], before.at("OUT.gif")) << "what was there is the backup";
            after.erase(backup);
          }
          after.erase("OUT.gif");
          auto others = before;
          others.erase("OUT.gif");
          EXPECT_EQ(after, others) << "nothing else changed, no temporary file left";
          break;
        }
      }
    }
  }
}

TEST(ExistingOut, ForceRewritesAFileThatDoesNotLookLikeARecording) {
  test_support::TempDir dir;
  const fs::path out = dir.path() / "notes.mov";
  // A playable header of 100-byte frames, and levels past 12 in a recorder-shaped one.
  for (const Bytes& bytes : {MovieBytes(0, 100, 10, Bytes(300, 1)),
                             MovieBytes(0, kFrame, kRow, Bytes(2 * kFrame, 200))}) {
    WriteBytes(out, bytes);
    const ToolRun refused = RunRefused({"repair", out.string()});
    EXPECT_NE(refused.err.find("does not look like a recording"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    const ToolRun forced = RunTool({"repair", "--force", "--backup=none", out.string()});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(ReadBytes(out), bytes);
    WriteBytes(out, bytes);
    EXPECT_EQ(RunRefused({"import", "--frames=1", "pattern", out.string()}).out, "");
    EXPECT_EQ(
        RunTool({"import", "--force", "--backup=none", "--frames=1", "pattern", out.string()}).code,
        0);
    EXPECT_EQ(ReadBytes(out).size(), 6u + kFrame);
  }
}

TEST(ExistingOut, AFileALeaseCannotAskIsSaidSoInOneLineAndWritten) {
  // Another owner's file: only its owner (or root) may take a lease on it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  test_support::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path out = dir.path() / "root.mov";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"repair", out.string()}, {"import", "--frames=1", "pattern", out.string()}}) {
    SCOPED_TRACE(args.front());
    WriteBytes(out, MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame)));
    ASSERT_EQ(::chown(out.c_str(), 0, 0), 0);
    std::vector<std::string> argv = {test_support::BuiltProgram("grabmovie")};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProcessOptions options;
    options.in_child = [] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    };
    const auto run = test_support::RunProcess(argv, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "grabmovie: note: " + out.string() +
                           ": cannot tell whether it is open for writing (a file of another "
                           "owner, or a file system without leases); going on\n");
    EXPECT_NE(ReadBytes(out), ReadBytes(out.string() + ".~1~")) << "written, the old kept";
    fs::remove(out.string() + ".~1~");
  }
}

TEST(Backups, NumbersOfMoreThanNineDigitsAreNotOursAndNoBackupReplacesAFile) {
  // A number that would wrap to 0 once counted: the first original, ~0~, must stay.
  test_support::TempDir dir;
  const fs::path file = dir.path() / "M.MOV";
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame));
  for (const char* name : {"M.MOV.~18446744073709551615~", "M.MOV.~1234567890~", "M.MOV.~0~"}) {
    WriteBytes(dir.path() / name, {'o', 'l', 'd'});
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"repair", file.string()}, {"import", "--frames=1", "pattern", file.string()}}) {
    WriteBytes(file, cut);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0) << args.front() << ": " << run.err;
  }
  EXPECT_EQ(ReadBytes(dir.path() / "M.MOV.~1~"), cut) << "repair's: one past ~0~";
  EXPECT_EQ(ReadBytes(dir.path() / "M.MOV.~2~"), cut) << "import's";
  for (const char* name : {"M.MOV.~18446744073709551615~", "M.MOV.~1234567890~", "M.MOV.~0~"}) {
    EXPECT_EQ(ReadBytes(dir.path() / name), (Bytes{'o', 'l', 'd'})) << name;
  }

  // The number after the highest it counts is taken (by a name of 10 digits): the next one.
  const fs::path last = dir.path() / "L.MOV";
  WriteBytes(dir.path() / "L.MOV.~999999999~", {'o', 'l', 'd'});
  WriteBytes(dir.path() / "L.MOV.~1000000000~", {'o', 'l', 'd'});
  WriteBytes(last, cut);
  ASSERT_EQ(RunTool({"repair", last.string()}).code, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "L.MOV.~1000000000~"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(dir.path() / "L.MOV.~1000000001~"), cut);
}

}  // namespace
}  // namespace grabmovie_test
