// Runs grabvga or grabtext in-process on an unpaced emulated PC, with the
// devices, arguments and key script of a test, in a fresh working directory,
// and keeps the machine for reading back its screen and files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devices/port_device.h"
#include "machine/emulated_pc.h"

namespace test_support {

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProgramRun {
  // Port 1 to 4; nullptr for a port that is not fitted.
  std::array<std::unique_ptr<devices::PortDevice>, 4> ports;
  std::vector<std::string> args;
  std::string keys;  // a key script
  // Ends a run that waits on keys forever (then the exit code is machine::kStoppedExitCode).
  std::uint64_t stop_after_idle_key_tests = 2000;
  std::uint8_t initial_mode = pc::kModeText80;
  std::optional<std::size_t> memory_limit;  // bytes all memory blocks may take
  // Runs before the program starts, with its machine and working directory (to fill the
  // screen or put files there).
  std::function<void(machine::EmulatedPc&, const std::filesystem::path&)> prepare;
};

class ProgramRunner {
 public:
  // Runs `program` to its end; the machine stays for inspection.
  ProgramRunner(ProgramRun run, const std::function<void(pc::Services&)>& program);

  int exit_code() const { return exit_code_; }
  machine::EmulatedPc& machine() { return *machine_; }
  const std::filesystem::path& work_dir() const { return dir_.path(); }
  // Bytes of a file in the working directory; nullopt when there is none.
  std::optional<std::vector<std::uint8_t>> File(const std::string& name) const;
  // The console's row (1..25) as text, trailing spaces dropped.
  std::string ConsoleRow(int row) const;
  std::string messages() const { return messages_.str(); }

 private:
  TempDir dir_;
  std::ostringstream messages_;
  std::unique_ptr<machine::EmulatedPc> machine_;
  int exit_code_ = 0;
};

// A machine set up as a run would be, to run several programs in turn in one directory.
machine::MachineConfig RunConfig(ProgramRun run, const std::filesystem::path& work_dir,
                                 std::ostream* messages);

// Parses a key script, failing the test on a bad one.
machine::KeyScript Keys(const std::string& script);

// Opens `device` as --lptN= names it ("none", "image:PATH", ...), unpaced, failing the test
// (and giving nullptr) when it cannot be opened.
std::unique_ptr<devices::PortDevice> Device(const std::string& device);

}  // namespace test_support
