// What the machine writes and must not destroy: the key script's saves go to a regular
// file or to nothing, and a failed one stops the run with exit code 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using fake::TempDir;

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
int RunSaves(const std::string& keys, std::ostringstream& messages) {
  MachineConfig config;
  config.program_name = "grabvga";
  config.paced = false;
  config.stop_after_idle_key_tests = 1000;
  config.messages = &messages;
  config.keys = fake::Keys(keys);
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
std::unique_ptr<reliability::ScopedTmpfs> g_disk;

const SaveTarget kTargets[] = {
    {"RegularFileIsReplaced",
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
       g_disk = reliability::ScopedTmpfs::Mount(dir / "disk", 4096, false, skip);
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
        EXPECT_EQ(fs::directory_iterator(dir.path())->path(), path) << "nothing else is left";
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

}  // namespace
}  // namespace pc
