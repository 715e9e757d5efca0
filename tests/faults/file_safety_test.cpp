// What the machine writes and must not destroy: the key script's saves go to a regular
// file or to nothing, and a failed one stops the run with exit code 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "machine/break_request.h"
#include "machine/dos_files.h"
#include "machine/emulated_pc.h"
#include "machine/save_file.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/subprocess.h"

namespace pc {

using machine::EmulatedPc;
using machine::MachineConfig;

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Everything in `dir`, one line an entry (sorted, recursively): its kind and what it
// holds, so that "left as it was" and "no temporary file left behind" are one comparison.
std::string Describe(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const fs::path& path = entry.path();
    std::string line = path.lexically_relative(dir).string() + ": ";
    struct stat status {};
    ::lstat(path.c_str(), &status);
    if (S_ISLNK(status.st_mode)) {
      line += "link to " + fs::read_symlink(path).string();
    } else if (S_ISREG(status.st_mode)) {
      const std::string bytes = ReadAll(path);
      line += bytes.size() <= 16 ? "file '" + bytes + "'"
                                 : "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                                       std::to_string(std::hash<std::string>{}(bytes));
    } else if (S_ISDIR(status.st_mode)) {
      line += "directory";
    } else if (S_ISFIFO(status.st_mode)) {
      line += "fifo";
    } else if (S_ISCHR(status.st_mode)) {
      line += "char device " + std::to_string(major(status.st_rdev)) + "," +
              std::to_string(minor(status.st_rdev));
    } else {
      line += "other";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Runs a program that shows a mode 13h screen and waits for 'a', with `keys` as its
// script; gives the exit code.
int RunSaves(const std::string& keys, std::ostringstream& messages, bool keep_earlier = true) {
  MachineConfig config;
  config.keep_earlier_files = keep_earlier;
  config.program_name = "grabvga";
  config.paced = false;
  config.stop_after_idle_key_tests = 1000;
  config.messages = &messages;
  config.keys = test_support::Keys(keys);
  EmulatedPc pc(std::move(config));
  return pc.Run([](Services& s) {
    s.SetVideoMode(kMode13h);
    s.GraphicsMemory()[0] = 1;
    while (!s.KeyPressed()) {
    }
    s.ReadKey();
  });
}

// What is at a save's path before the save.
struct SaveTarget {
  std::string name;
  // Lays out the target in `dir`; gives the path to save to, or "" with `skip` set.
  std::function<fs::path(const fs::path& dir, std::string& skip)> prepare;
  // The reason a save there fails; "" for a save that must succeed.
  std::string failure;
};

// Holds a target's tmpfs for the length of a case.
std::unique_ptr<test_support::ScopedTmpfs> g_disk;

const SaveTarget kTargets[] = {
    {"RegularFileIsKeptAndReplaced",
     [](const fs::path& dir, std::string&) {
       WriteFile(dir / "save", "earlier");
       return dir / "save";
     },
     ""},
    {"SymlinkToAFile",
     [](const fs::path& dir, std::string&) {
       WriteFile(dir / "victim", "not yours");
       fs::create_symlink("victim", dir / "save");
       return dir / "save";
     },
     "not a regular file"},
    {"DanglingSymlink",
     [](const fs::path& dir, std::string&) {
       fs::create_symlink("nowhere", dir / "save");
       return dir / "save";
     },
     "not a regular file"},
    {"Fifo",
     [](const fs::path& dir, std::string&) {
       ::mkfifo((dir / "save").c_str(), 0666);
       return dir / "save";
     },
     "not a regular file"},
    {"Directory",
     [](const fs::path& dir, std::string&) {
       fs::create_directory(dir / "save");
       return dir / "save";
     },
     "not a regular file"},
    {"DeviceNode",
     [](const fs::path& dir, std::string& skip) {
       // A full device of the test's own (as /dev/full): a save must not remove it.
       if (::mknod((dir / "save").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
         skip = "cannot make a device node here (needs root)";
       }
       return dir / "save";
     },
     "not a regular file"},
    {"FullDisk",
     [](const fs::path& dir, std::string& skip) {
       // One page, taken by the file already there.
       fs::create_directory(dir / "disk");
       g_disk = test_support::ScopedTmpfs::Mount(dir / "disk", 4096, false, skip);
       if (g_disk) WriteFile(dir / "disk" / "save", "earlier");
       return dir / "disk" / "save";
     },
     "No space left on device"},
};

TEST(SaveFile, GoesToARegularFileOrToNothingAndAFailureEndsTheRun) {
  for (const SaveTarget& target : kTargets) {
    for (const char* kind : {"shot:", "dump:", "text:"}) {
      SCOPED_TRACE(target.name + " " + kind);
      TempDir dir;
      std::string skip;
      const fs::path path = target.prepare(dir.path(), skip);
      if (!skip.empty()) {
        std::cout << "[ SKIPPED  ] " << target.name << ": " << skip << "\n";
        break;
      }
      const std::string before = Describe(dir.path());
      std::ostringstream messages;
      const int code = RunSaves(kind + path.string() + " a", messages);
      if (target.failure.empty()) {
        EXPECT_EQ(code, 0) << messages.str();
        EXPECT_EQ(messages.str(), "");
        EXPECT_NE(ReadAll(path), "earlier");
        EXPECT_EQ(ReadAll(path.string() + ".~1~"), "earlier") << "the file from before is kept";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2)
            << "nothing else is left";
      } else {
        EXPECT_EQ(code, 2);
        EXPECT_EQ(messages.str(),
                  "grabvga: " + std::string(kind) + path.string() + ": " + target.failure + "\n");
        EXPECT_EQ(Describe(dir.path()), before) << "left as it was";
      }
      g_disk.reset();
    }
  }
}

TEST(SaveFile, AFileSavedOverKeepsItsPermissions) {
  // Two modes, so that whatever the umask one of them is not what a new file would get.
  const std::pair<fs::perms, std::string> modes[] = {{fs::perms(0600), "0600"},
                                                     {fs::perms(0664), "0664"}};
  for (const auto& [mode, name] : modes) {
    for (const char* kind : {"shot:", "dump:", "text:"}) {
      SCOPED_TRACE(kind + (" over a file of mode " + name));
      TempDir dir;
      const fs::path path = dir.path() / "save";
      WriteFile(path, "earlier");
      fs::permissions(path, mode);
      std::ostringstream messages;
      ASSERT_EQ(RunSaves(kind + path.string() + " a", messages), 0) << messages.str();
      EXPECT_NE(ReadAll(path), "earlier");
      EXPECT_EQ(fs::status(path).permissions(), mode);
    }
  }
}

TEST(SaveFile, WhatIsPutAtThePathWhileTheFileIsWrittenIsLeftAlone) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir)> meanwhile;  // done to `dir` before the rename
    std::string failure;                                 // "": the save succeeds
    std::string left;                                    // what `dir` holds after it
  };
  const Case cases[] = {
      {"a link to another file",
       [](const fs::path& dir) {
         WriteFile(dir / "victim", "not yours");
         fs::remove(dir / "save");
         fs::create_symlink("victim", dir / "save");
       },
       "not a regular file", "save: link to victim\nvictim: file 'not yours'\n"},
      {"a fifo",
       [](const fs::path& dir) {
         fs::remove(dir / "save");
         ::mkfifo((dir / "save").c_str(), 0666);
       },
       "not a regular file", "save: fifo\n"},
      {"a directory",
       [](const fs::path& dir) {
         fs::remove(dir / "save");
         fs::create_directory(dir / "save");
       },
       "not a regular file", "save: directory\n"},
      {"nothing", [](const fs::path& dir) { fs::remove(dir / "save"); }, "", "save: file 'new'\n"},
  };
  const std::string bytes = "new";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.path() / "save", "earlier");
    const std::string reason = machine::ScriptSaves(false).Save(
        dir.path() / "save",
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        [&] { c.meanwhile(dir.path()); });
    EXPECT_EQ(reason, c.failure);
    EXPECT_EQ(Describe(dir.path()), c.left) << "left alone, with no temporary file";
  }
}

// A machine whose programs' files are in `dir`.
MachineConfig FilesIn(const fs::path& dir, std::ostringstream& messages) {
  MachineConfig config;
  config.program_name = "grabvga";
  config.paced = false;
  config.work_dir = dir;
  config.messages = &messages;
  return config;
}

// What the recorder does with its movie: creates it, writes, re-opens it by name to patch
// its header; then what the player does: opens it and reads.
std::uint16_t RecordAndPlay(Services& s, FileVar& f) {
  const std::uint8_t bytes[] = {'n', 'e', 'w', 0, 0, 0};
  s.Assign(f, "QUIB0.MOV");
  s.Rewrite(f);
  s.BlockWrite(f, bytes, sizeof bytes);
  s.Reset(f);
  s.BlockWrite(f, bytes, 2);
  s.Close(f);
  s.Reset(f);
  std::uint8_t back[6] = {};
  const std::uint16_t read = s.BlockRead(f, back, sizeof back);
  s.Close(f);
  return read;
}

// What may be planted under a movie's name in a shared directory.
struct Planted {
  std::string name;
  // Makes QUIB0.MOV in `dir`; false when it cannot be had here.
  std::function<bool(const fs::path& dir)> plant;
};

const Planted kPlanted[] = {
    {"LinkToAnotherUsersFile",
     [](const fs::path& dir) {
       WriteFile(dir / "victim", "not yours");
       fs::create_symlink("victim", dir / "QUIB0.MOV");
       return true;
     }},
    {"DanglingLink",
     [](const fs::path& dir) {
       fs::create_symlink("created-by-following", dir / "QUIB0.MOV");
       return true;
     }},
    {"Fifo", [](const fs::path& dir) { return ::mkfifo((dir / "QUIB0.MOV").c_str(), 0666) == 0; }},
    {"Directory",
     [](const fs::path& dir) {
       fs::create_directory(dir / "QUIB0.MOV");
       return true;
     }},
    {"DeviceNode",
     [](const fs::path& dir) {
       return ::mknod((dir / "QUIB0.MOV").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
     }},
};

TEST(MachineFiles, ANameThatIsNoRegularFileIsNotThereAndIsLeftAsItWas) {
  for (const Planted& planted : kPlanted) {
    SCOPED_TRACE(planted.name);
    TempDir dir;
    if (!planted.plant(dir.path())) {
      std::cout << "[ SKIPPED  ] " << planted.name << ": cannot be made here (needs root)\n";
      continue;
    }
    const std::string before = Describe(dir.path());
    std::ostringstream messages;
    EmulatedPc pc(FilesIn(dir.path(), messages));
    std::uint16_t read = 1;
    pc.Run([&](Services& s) {
      FileVar f;
      read = RecordAndPlay(s, f);
    });
    EXPECT_EQ(read, 0) << "nothing to play";
    EXPECT_EQ(Describe(dir.path()), before) << "followed, written or kept";
    EXPECT_EQ(messages.str(), "") << "nothing shown";
    EXPECT_TRUE(pc.FileReport().empty());
  }
}

TEST(MachineFiles, TheRecordersReopenByNameDoesNotFollowALinkPutThereMeanwhile) {
  TempDir dir;
  WriteFile(dir.path() / "victim", "not yours");
  std::ostringstream messages;
  EmulatedPc pc(FilesIn(dir.path(), messages));
  pc.Run([&](Services& s) {
    FileVar f;
    s.Assign(f, "QUIB0.MOV");
    s.Rewrite(f);
    const std::uint8_t header[6] = {};
    s.BlockWrite(f, header, sizeof header);
    s.Close(f);
    fs::remove(dir.path() / "QUIB0.MOV");
    fs::create_symlink("victim", dir.path() / "QUIB0.MOV");
    s.Reset(f);
    const std::uint8_t last_frame[2] = {'X', 'X'};
    s.BlockWrite(f, last_frame, sizeof last_frame);
    s.Close(f);
  });
  EXPECT_EQ(ReadAll(dir.path() / "victim"), "not yours");
}

// Runs `body` in a child process as user and group 65534 (nobody): root may write where a
// user may not. Gives the child's exit status, or -1 when it could not drop its rights.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
  return WEXITSTATUS(status);
}

TEST(MachineFiles, AnEarlierFileThatCannotBeKeptIsNeitherReplacedNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  TempDir top;
  const fs::path dir = top.path() / "shared";
  fs::create_directory(dir);
  WriteFile(dir / "QUIB0.MOV", "yesterday's movie");
  fs::permissions(dir / "QUIB0.MOV", fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
  // The user may write the file but not the directory: no room to keep it.
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int status = AsNobody([&] {
    std::ostringstream messages;
    std::uint16_t read = 0;
    {
      EmulatedPc pc(FilesIn(dir, messages));
      pc.Run([&](Services& s) {
        FileVar f;
        read = RecordAndPlay(s, f);
      });
    }
    const std::string said = messages.str();
    (void)!::write(pipe_fds[1], said.data(), said.size());
    return read == 6 ? 0 : 1;
  });
  ::close(pipe_fds[1]);
  std::string said(4096, '\0');
  said.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipe_fds[0], said.data(), 4096))));
  ::close(pipe_fds[0]);
  ASSERT_NE(status, -1) << "could not run as nobody";
  EXPECT_EQ(status, 0) << "the earlier movie still plays";
  EXPECT_EQ(ReadAll(dir / "QUIB0.MOV"), "yesterday's movie");
  EXPECT_EQ(said,
            "grabvga: QUIB0.MOV: not replaced: cannot keep the earlier one as QUIB0.MOV.~1~: "
            "Permission denied\n");
}

std::atomic<bool> g_signal_is_a_break{false};

extern "C" void OnTestSignal(int) {
  if (g_signal_is_a_break.load()) machine::RequestCtrlBreak();
}

// A read or write that blocks on a pipe, interrupted over and over by SIGUSR1 from another
// thread until it returns: as a break signal, it must return; as any other signal, the
// transfer goes on (here until the thread, after its signals, gives the bytes).
TEST(MachineFiles, AStuckReadOrWriteLetsABreakSignalThrough) {
  struct Case {
    const char* name;
    bool write;
    bool is_break;
    std::uint16_t moved;
  };
  const Case cases[] = {{"read, break", false, true, 0},
                        {"write, break", true, true, 0},
                        {"read, another signal", false, false, 8}};
  struct sigaction action {};
  action.sa_handler = OnTestSignal;  // no SA_RESTART: the transfer sees EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    if (c.write) {
      // Full, so that the next write waits.
      ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
      const std::vector<std::uint8_t> chunk(4096, 0);
      while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
      }
      ::fcntl(fds[1], F_SETFL, 0);
    }
    g_signal_is_a_break = c.is_break;
    std::atomic<bool> done{false};
    const pthread_t waiting = ::pthread_self();
    std::thread interrupter([&] {
      for (int sent = 0; !done.load(); ++sent) {
        ::pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (sent == 20 && !c.is_break) (void)!::write(fds[1], "12345678", 8);
      }
    });
    std::uint8_t buffer[8] = {};
    const std::uint16_t moved = c.write ? machine::WriteBlockTo(fds[1], buffer, 8)
                                        : machine::ReadBlockFrom(fds[0], buffer, 8);
    done = true;
    interrupter.join();
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(machine::TakeCtrlBreakRequest(), c.is_break) << "the break is left for the machine";
    ::close(fds[0]);
    ::close(fds[1]);
  }
  ::sigaction(SIGUSR1, &old, nullptr);
}

struct GrabVgaRun {
  int exit_code = 0;
  std::string messages;
  std::vector<std::string> report;  // the machine's lines on the files created
};

GrabVgaRun RunGrabVga(const fs::path& dir, const std::string& keys, bool keep_earlier = true) {
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("pattern");
  run.keys = keys;
  std::ostringstream messages;
  MachineConfig config = test_support::RunConfig(std::move(run), dir, &messages);
  config.keep_earlier_files = keep_earlier;
  config.describe_file = grabvga::DescribeMovieFile;
  EmulatedPc pc(std::move(config));
  GrabVgaRun result;
  result.exit_code = pc.Run(GrabVgaProgram);
  result.messages = messages.str();
  result.report = pc.FileReport();
  return result;
}

std::size_t Frames(const fs::path& movie) {
  return (fs::file_size(movie) - 6) / 11666;
}

TEST(Backups, EachRunKeepsTheMoviesOfTheLastAndWithinARunNothingIsKeptTwice) {
  TempDir dir;
  const fs::path& d = dir.path();
  const GrabVgaRun first = RunGrabVga(d, "M ~5 x ~2 Esc");
  ASSERT_EQ(first.exit_code, 0) << first.messages;
  const std::size_t recorded = Frames(d / "QUIB0.MOV");
  ASSERT_GT(recorded, 1u);
  EXPECT_EQ(first.report,
            std::vector<std::string>{"QUIB0.MOV: " + std::to_string(recorded) + " frames"});
  const std::string first_movie = ReadAll(d / "QUIB0.MOV");

  const GrabVgaRun second = RunGrabVga(d, "F ~2 Esc");
  ASSERT_EQ(second.exit_code, 0) << second.messages;
  EXPECT_EQ(ReadAll(d / "QUIB0.MOV.~1~"), first_movie);
  EXPECT_EQ(second.report,
            std::vector<std::string>{"QUIB0.MOV: 1 frame; the earlier one kept as QUIB0.MOV.~1~"});
  const std::string second_movie = ReadAll(d / "QUIB0.MOV");

  // Eleven movies: the eleventh replaces this run's first, which keeps yesterday's once.
  std::string keys = "M ~3 x ~2";
  for (int i = 0; i < 10; ++i) keys += " F ~2";
  const GrabVgaRun third = RunGrabVga(d, keys + " Esc");
  ASSERT_EQ(third.exit_code, 0) << third.messages;
  EXPECT_EQ(ReadAll(d / "QUIB0.MOV.~1~"), first_movie);
  EXPECT_EQ(ReadAll(d / "QUIB0.MOV.~2~"), second_movie);
  EXPECT_FALSE(fs::exists(d / "QUIB0.MOV.~3~"));
  EXPECT_EQ(Frames(d / "QUIB0.MOV"), 1u);
  std::vector<std::string> report = {"QUIB0.MOV: 1 frame; the earlier one kept as QUIB0.MOV.~2~"};
  for (int n = 1; n <= 9; ++n) report.push_back("QUIB" + std::to_string(n) + ".MOV: 1 frame");
  EXPECT_EQ(third.report, report);
  EXPECT_EQ(third.messages, "");

  // --backup=none: the program's word stands.
  const GrabVgaRun unkept = RunGrabVga(d, "F ~2 Esc", false);
  EXPECT_FALSE(fs::exists(d / "QUIB0.MOV.~3~"));
  EXPECT_EQ(unkept.report, std::vector<std::string>{"QUIB0.MOV: 1 frame"});
}

TEST(Backups, TheEarlierFileTakesTheNumberAfterTheHighestThere) {
  struct Case {
    std::vector<std::string> there;
    std::string kept_as;
  };
  const Case cases[] = {
      {{}, "QUIB0.MOV.~1~"},
      {{"QUIB0.MOV.~1~", "QUIB0.MOV.~2~"}, "QUIB0.MOV.~3~"},
      {{"QUIB0.MOV.~2~", "QUIB0.MOV.~10~"}, "QUIB0.MOV.~11~"},
      {{"QUIB0.MOV.~x~", "QUIB0.MOV.~3", "QUIB1.MOV.~5~", "QUIB0.MOV~4~"}, "QUIB0.MOV.~1~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept_as);
    TempDir dir;
    WriteFile(dir.path() / "QUIB0.MOV", "earlier");
    for (const std::string& name : c.there) WriteFile(dir.path() / name, name);
    std::ostringstream messages;
    EmulatedPc pc(FilesIn(dir.path(), messages));
    pc.Run([](Services& s) {
      FileVar f;
      s.Assign(f, "QUIB0.MOV");
      s.Rewrite(f);
      s.Close(f);
    });
    EXPECT_EQ(ReadAll(dir.path() / c.kept_as), "earlier");
    EXPECT_EQ(pc.FileReport(),
              std::vector<std::string>{"QUIB0.MOV: 0 bytes; the earlier one kept as " + c.kept_as});
    for (const std::string& name : c.there) EXPECT_EQ(ReadAll(dir.path() / name), name);
  }
}

// A save over a file from before the run keeps it, once a run, as movies are kept; this run's
// own saves are saved over; --backup=none overwrites.
TEST(SaveFile, AFileFromBeforeTheRunIsKeptOnceUnlessBackupsAreOff) {
  TempDir dir;
  const fs::path path = dir.path() / "screen.txt";
  WriteFile(path, "yesterday");
  WriteFile(path.string() + ".~3~", "older");
  std::ostringstream messages;
  const std::string twice = "text:" + path.string() + " text:" + path.string() + " a";
  ASSERT_EQ(RunSaves(twice, messages), 0) << messages.str();
  EXPECT_EQ(ReadAll(path.string() + ".~4~"), "yesterday");
  ASSERT_EQ(RunSaves(twice, messages), 0) << messages.str();
  EXPECT_NE(ReadAll(path.string() + ".~5~"), "") << "the last run's save is from before this one";
  ASSERT_EQ(RunSaves(twice, messages, false), 0) << messages.str();
  EXPECT_EQ(Describe(dir.path()).find("~6~"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 4) << Describe(dir.path());
  EXPECT_EQ(messages.str(), "");
}

// A process about to end on a signal renames its files in as far as they got, keeping the
// earlier file as the normal end would: in a child, which ends right after.
TEST(ReplacingFiles, AForcedExitRenamesThemInAndKeepsTheEarlierFile) {
  TempDir dir;
  const fs::path kept = dir.path() / "kept.txt";
  const fs::path fresh = dir.path() / "fresh.txt";
  WriteFile(kept, "earlier");
  const pid_t child = ::fork();
  if (child == 0) {
    std::string error;
    auto over = machine::ReplacingFile::Create(kept, true, error);
    auto created = machine::ReplacingFile::Create(fresh, true, error);
    if (!over || !created) ::_exit(1);
    (void)!::write(over->fd(), "as far", 6);
    (void)!::write(created->fd(), "new", 3);
    machine::CommitReplacingFilesBeforeExit();
    ::_exit(0);  // as the signal would: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Describe(dir.path()),
            "fresh.txt: file 'new'\nkept.txt.~1~: file 'earlier'\nkept.txt: file 'as far'\n");
}

// A valid name of 250 bytes, the longest a directory takes less a few: its temporary name
// beside it must fit too, for a save, the trace and a recording alike.
TEST(ReplacingFiles, ALongNameIsWrittenAsAShortOneIs) {
  TempDir dir;
  std::string accents;
  for (int i = 0; i < 125; ++i) accents += "\xC3\xA9";  // é, two bytes each
  for (const std::string& name : {std::string(250, 'a'), std::string(255, 'b'), accents}) {
    SCOPED_TRACE(name.size());
    const fs::path path = dir.path() / name;
    std::ostringstream messages;
    EXPECT_EQ(RunSaves("dump:" + path.string() + " a", messages), 0) << messages.str();
    EXPECT_EQ(fs::file_size(path), 64000u) << "the mode 13h screen";
    const fs::path temporary = machine::TemporaryBeside(path, 4000000000u);
    const std::string beside = temporary.filename().string();
    EXPECT_LE(beside.size(), 255u);
    EXPECT_EQ(temporary.parent_path(), dir.path());
    // Cut at a character's start: what is kept of the name is whole characters.
    const std::string suffix = "." + std::to_string(::getpid()) + ".4000000000.tmp";
    ASSERT_TRUE(beside.ends_with(suffix));
    const std::string kept = beside.substr(1, beside.size() - 1 - suffix.size());
    EXPECT_EQ(kept, name.substr(0, kept.size()));
    if (name == accents) {
      EXPECT_EQ(kept.size() % 2, 0u);
    }
    fs::remove(path);
  }
}

// grabvga as a user runs it, in a directory that loses movies, standard error a pipe: at the
// end one line for each movie lost, and the exit code still the program's.
TEST(LostMovies, EachIsSaidAtTheEndEvenWhenStandardErrorIsNoTerminal) {
  const std::string grabvga = test_support::BuiltProgram("grabvga");
  if (!fs::exists(grabvga)) GTEST_SKIP() << grabvga << " is not built";
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "F ~2 ";
  struct Case {
    const char* name;
    std::size_t disk_bytes;  // a tmpfs of this size as the directory; 0: none
    bool read_only;
    std::string keys;
    std::string says;  // a line "QUIBn.MOV: ..." per movie lost; "#" stands for any number
  };
  const Case cases[] = {
      {"SoundDirectory", 0, false, "M ~3 x F ~2 Esc", ""},
      {"ReadOnlyDirectory", 1 << 20, true, "M ~3 x F ~2 Esc",
       "grabvga: QUIB0.MOV: not written: Read-only file system\n"
       "grabvga: QUIB1.MOV: not written: Read-only file system\n"},
      // Room for the header, one frame and a part of the next.
      {"FullDisk", 16 * 1024, false, "M ~5 x F ~2 Esc",
       "grabvga: QUIB0.MOV: cut short after 1 of # frames: No space left on device\n"
       "grabvga: QUIB1.MOV: cut short after 0 of 1 frame: No space left on device\n"},
      {"EleventhMovieReplacesTheFirst", 0, false, eleven + "Esc",
       "grabvga: QUIB0.MOV: 1 frame replaced later in this run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::unique_ptr<test_support::ScopedTmpfs> disk;
    if (c.disk_bytes != 0) {
      std::string skip;
      disk = test_support::ScopedTmpfs::Mount(dir.path(), c.disk_bytes, c.read_only, skip);
      if (!disk) {
        std::cout << "[ SKIPPED  ] " << c.name << ": " << skip << "\n";
        continue;
      }
    }
    test_support::ProcessOptions options;
    options.work_dir = dir.path().string();
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    const auto run = test_support::RunProcess(
        {grabvga, "--display=none", "--unpaced", "--keys=" + c.keys}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string said = run.err;
    for (std::size_t at = 0; (at = c.says.find('#', at)) != std::string::npos && at < said.size();
         ++at) {
      const std::size_t digits = said.find_first_not_of("0123456789", at);
      if (digits == at) break;
      said.replace(at, digits - at, "#");
    }
    EXPECT_EQ(said, c.says) << run.err;
  }
}

// The lost files' lines in order, for the faults a program's own file calls meet: a name
// that holds no regular file, a run that makes a name twice, another program's file put
// under a name meanwhile.
TEST(LostMovies, TheMachineTellsEachLossApartAndThePictureOfTheRunStays) {
  TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directory(d / "DIR.MOV");
  std::ostringstream messages;
  EmulatedPc pc(FilesIn(d, messages));
  pc.Run([&](Services& s) {
    const std::uint8_t bytes[10] = {};
    FileVar f;
    s.Assign(f, "DIR.MOV");
    s.Rewrite(f);  // no regular file there
    s.Assign(f, "TWICE.MOV");
    s.Rewrite(f);
    s.BlockWrite(f, bytes, 10);
    s.Rewrite(f);  // replaces the first of this run
    s.BlockWrite(f, bytes, 4);
    s.Close(f);
    s.Assign(f, "TAKEN.MOV");
    s.Rewrite(f);
    s.BlockWrite(f, bytes, 10);
    // Another program renames a file of its own onto the name while it is being written.
    WriteFile(d / "theirs", "theirs");
    fs::rename(d / "theirs", d / "TAKEN.MOV");
    s.Reset(f);  // to finish its header: never into their file
    s.BlockWrite(f, bytes, 2);
    s.Close(f);
    s.Assign(f, "GONE.MOV");  // removed by the user: no loss of theirs to report
    s.Rewrite(f);
    s.Close(f);
    fs::remove(d / "GONE.MOV");
  });
  EXPECT_EQ(messages.str(), "") << "nothing said during the run";
  EXPECT_EQ(ReadAll(d / "TAKEN.MOV"), "theirs");
  EXPECT_EQ(ReadAll(d / "TWICE.MOV").size(), 4u);
  EXPECT_EQ(pc.LossReport(), (std::vector<std::string>{
                                 "DIR.MOV: not written: not a regular file",
                                 "TWICE.MOV: 10 bytes replaced later in this run",
                                 "TAKEN.MOV: not finished: another program's file took its name "
                                 "during the run",
                             }));
  EXPECT_EQ(pc.FileReport(), std::vector<std::string>{"TWICE.MOV: 4 bytes"});
}

}  // namespace
}  // namespace pc
