// File faults under grabvga's recorder and player: a read-only current
// directory, a QUIB0.MOV that is a directory, a movie file on a full disk.
// The same scripted session (record, snapshot, record, play) runs once in a
// sound directory and once with the fault: nothing may crash, the status rows
// must read the same (the recorder goes on counting), every movie that could
// be written must be whole and the same as in the sound run, and the run ends
// with one line for each movie it lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/reliability_movies.h"
#include "tests/support/reliability_runs.h"

namespace {

namespace fs = std::filesystem;
using test_support::IsWholeMovie;
using test_support::ReadBytes;

// What the session saves through its key script: status rows while recording, after it
// and at the end, and the screen while a movie is played back.
const std::vector<std::string> kSaves = {"recording.txt", "stopped.txt", "end.txt", "played.bin"};

// 'M' records QUIB0.MOV over five key tests, 'F' snaps QUIB1.MOV, 'M' records QUIB2.MOV;
// then '0' plays the first movie (or whatever the fault left of it) and '1' the snapshot,
// which covers the first movie's frame on the screen.
std::string SessionKeys(const fs::path& out) {
  const std::string o = out.string() + "/";
  return "M ~5 text:" + o + "recording.txt x ~2 text:" + o +
         "stopped.txt F ~2 M ~3 x ~2 text:" + o + "end.txt 0 ~2 1 ~2 dump:" + o + "played.bin Esc";
}

struct Session {
  int exit_code = 0;
  std::string messages;
  std::map<std::string, std::string> saves;
};

Session RunSession(const fs::path& work_dir, bool keep_earlier = true) {
  test_support::TempDir out;
  const auto run = test_support::RunGrabVgaIn(work_dir, SessionKeys(out.path()), keep_earlier);
  Session session{run.exit_code, run.messages, {}};
  for (const std::string& name : kSaves) {
    session.saves[name] = test_support::ReadText(out.path() / name);
  }
  return session;
}

// Where a fault is laid out: the work directory, the sound run's directory for its
// movies, and the tmpfs mounts the fault needs (unmounted before the directories go).
struct FaultSite {
  fs::path work;
  fs::path sound;
  std::vector<std::unique_ptr<test_support::ScopedTmpfs>> mounts;

  // A tmpfs of `bytes` mounted at `at` for the rest of the test; the reason when it cannot.
  std::string MountTmpfs(const fs::path& at, std::size_t bytes) {
    std::string error;
    auto mount = test_support::ScopedTmpfs::Mount(at, bytes, false, error);
    if (mount) mounts.push_back(std::move(mount));
    return error;
  }
  // The file `from` bound over the file `at` for the rest of the test.
  std::string BindFile(const fs::path& from, const fs::path& at) {
    std::string error;
    auto mount = test_support::ScopedTmpfs::BindFile(from, at, error);
    if (mount) mounts.push_back(std::move(mount));
    return error;
  }
};

// One fault: how to lay it out before the run, and what to check of it afterwards.
struct FaultCase {
  std::string name;
  // Sets up the fault; gives a reason to skip when it cannot be had here.
  std::function<std::string(FaultSite&)> prepare;
  std::function<void(const FaultSite&)> check;
  bool later_movies_written = true;  // QUIB1.MOV and QUIB2.MOV land in the work directory
  // What the run says on standard error, given the frames of the sound run's first movie.
  std::function<std::string(std::size_t first_frames)> messages;
  bool keep_earlier = true;  // false: run as --backup=none
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.name;
}

class FileFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    site_.work = work_dir_.path();
    site_.sound = sound_dir_.path();
    sound_ = RunSession(site_.sound);
    ASSERT_EQ(sound_.exit_code, 0) << sound_.messages;
    ASSERT_EQ(sound_.messages, "") << "nothing lost";
    std::size_t& frames = first_frames_;
    ASSERT_TRUE(test_support::IsWholeMovieFile(site_.sound / "QUIB0.MOV", &frames));
    ASSERT_GT(frames, 0u) << "the sound run records frames";
    const std::string counting = "Movie:QUIB0.MOV Frame:" + std::to_string(frames);
    ASSERT_NE(sound_.saves["recording.txt"].find(counting), std::string::npos)
        << sound_.saves["recording.txt"];
  }

  test_support::TempDir sound_dir_;
  test_support::TempDir work_dir_;
  FaultSite site_;
  Session sound_;
  std::size_t first_frames_ = 0;
};

TEST_P(FileFault, NothingCrashesTheRowsReadTheSameAndLaterMoviesAreWhole) {
  const FaultCase& fault = GetParam();
  const std::string skip = fault.prepare(site_);
  if (!skip.empty()) GTEST_SKIP() << skip;

  const Session faulty = RunSession(site_.work, fault.keep_earlier);
  EXPECT_EQ(faulty.exit_code, 0) << faulty.messages;
  EXPECT_EQ(faulty.messages, fault.messages(first_frames_)) << "each lost movie said once";
  for (const std::string& name : kSaves) {
    SCOPED_TRACE(name);
    const bool text = name.ends_with(".txt");
    EXPECT_FALSE(faulty.saves.at(name).empty());
    EXPECT_TRUE(faulty.saves.at(name) == sound_.saves.at(name))
        << "with the fault:\n"
        << (text ? faulty.saves.at(name) : "(binary)") << "\nsound:\n"
        << (text ? sound_.saves.at(name) : "(binary)");
  }
  if (fault.later_movies_written) {
    for (const char* later : {"QUIB1.MOV", "QUIB2.MOV"}) {
      SCOPED_TRACE(later);
      const auto movie = ReadBytes(site_.work / later);
      ASSERT_TRUE(movie);
      EXPECT_TRUE(IsWholeMovie(*movie));
      EXPECT_TRUE(movie == ReadBytes(site_.sound / later)) << "the same as in the sound run";
    }
  }
  fault.check(site_);
}

constexpr std::size_t kSmallDiskBytes = 16 * 1024;  // the header, a frame and a part of one

const FaultCase kFaults[] = {
    {"MovieIsADirectory",
     [](FaultSite& site) {
       fs::create_directory(site.work / "QUIB0.MOV");
       return std::string();
     },
     [](const FaultSite& site) {
       EXPECT_TRUE(fs::is_directory(site.work / "QUIB0.MOV"));
       EXPECT_TRUE(fs::is_empty(site.work / "QUIB0.MOV"));
     },
     true, [](std::size_t) { return "test: QUIB0.MOV: not written: not a regular file\n"; }, true},
    {"MovieOnDevFull",
     [](FaultSite& site) {
       if (!fs::exists("/dev/full")) return std::string("there is no /dev/full");
       fs::create_symlink("/dev/full", site.work / "QUIB0.MOV");
       return std::string();
     },
     [](const FaultSite& site) {
       EXPECT_TRUE(fs::is_symlink(site.work / "QUIB0.MOV"));
       EXPECT_TRUE(fs::is_character_file("/dev/full"));
     },
     true, [](std::size_t) { return "test: QUIB0.MOV: not written: not a regular file\n"; }, true},
    {"MovieOnAFullDisk",
     [](FaultSite& site) {
       // A file of the small disk seen as QUIB0.MOV, written in place (--backup=none): the
       // machine's files follow no link, and a mount point cannot be renamed to keep it.
       fs::create_directory(site.work / "small");
       std::string error = site.MountTmpfs(site.work / "small", kSmallDiskBytes);
       if (!error.empty()) return error;
       std::ofstream(site.work / "small" / "QUIB0.MOV").close();
       std::ofstream(site.work / "QUIB0.MOV").close();
       return site.BindFile(site.work / "small" / "QUIB0.MOV", site.work / "QUIB0.MOV");
     },
     [](const FaultSite& site) {
       // What fitted is what the sound run wrote, its header patched as there.
       const auto cut = ReadBytes(site.work / "small" / "QUIB0.MOV");
       const auto whole = ReadBytes(site.sound / "QUIB0.MOV");
       ASSERT_TRUE(cut && whole);
       EXPECT_GT(cut->size(), test_support::kMovieHeaderBytes + test_support::kFrameRecordBytes);
       EXPECT_LT(cut->size(), whole->size());
       EXPECT_TRUE(std::equal(cut->begin(), cut->end(), whole->begin()));
     },
     true,
     [](std::size_t frames) {
       return "test: QUIB0.MOV: cut short after 1 of " + std::to_string(frames) +
              " frames: No space left on device\n";
     },
     false},
    {"ReadOnlyCurrentDirectory",
     [](FaultSite& site) {
       // A movie that is already there still plays; nothing new can be written.
       std::string error = site.MountTmpfs(site.work, std::size_t{1} << 20);
       if (!error.empty()) return error;
       fs::copy_file(site.sound / "QUIB1.MOV", site.work / "QUIB1.MOV");
       test_support::RemountReadOnly(site.work, error);
       return error;
     },
     [](const FaultSite& site) {
       std::vector<std::string> names;
       for (const auto& entry : fs::directory_iterator(site.work)) {
         names.push_back(entry.path().filename().string());
       }
       EXPECT_EQ(names, std::vector<std::string>{"QUIB1.MOV"});
       EXPECT_TRUE(ReadBytes(site.work / "QUIB1.MOV") == ReadBytes(site.sound / "QUIB1.MOV"));
     },
     false,
     [](std::size_t) {
       // At once, the one it would have replaced, had it been able to keep it; at the end,
       // the two it could not create.
       return "test: QUIB1.MOV: not replaced: cannot keep the earlier one as QUIB1.MOV.~1~: "
              "Read-only file system\n"
              "test: QUIB0.MOV: not written: Read-only file system\n"
              "test: QUIB2.MOV: not written: Read-only file system\n";
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FileFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return info.param.name; });

}  // namespace
