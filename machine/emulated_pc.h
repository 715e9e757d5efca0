// The emulated PC: answers the PC services for one run of a program, with a
// device on each printer port, one machine clock, a keyboard fed by the key
// script and the front end, and a front end that shows the screen.
//
// Tests build one in-process, run a program on it and read back its memory,
// files and exit code.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/port_device.h"
#include "machine/dos_files.h"
#include "machine/key_script.h"
#include "machine/key_script_runner.h"
#include "machine/keyboard.h"
#include "machine/port_trace.h"
#include "machine/video.h"
#include "pc/front_end.h"
#include "pc/machine_time.h"
#include "pc/pc_services.h"
#include "pc/screen_snapshot.h"

namespace machine {

// The host's clock and sleep as paced runs use them: steady_clock and sleep_for, unless a
// test puts in a clock of its own.
class HostClock {
 public:
  virtual ~HostClock() = default;
  // Time since some fixed moment.
  virtual std::chrono::nanoseconds Now() = 0;
  // Returns after `duration` or later.
  virtual void SleepFor(std::chrono::nanoseconds duration) = 0;
};

struct MachineConfig {
  // Names the machine's own messages ("grabvga: ...").
  std::string program_name = "pc";
  // What is plugged into printer ports 1 to 4; nullptr for a port that is not fitted.
  std::array<std::unique_ptr<devices::PortDevice>, pc::kPrinterPorts> ports;
  // The program's own arguments (machine options already taken off).
  std::vector<std::string> program_args;
  // Paced: the clock keeps to the wall clock. Unpaced: as fast as the host can go.
  bool paced = true;
  std::unique_ptr<HostClock> host_clock;  // nullptr: the host's own
  // Bytes the programs' memory blocks may take in all; nullopt for no limit.
  std::optional<std::size_t> memory_limit;
  // Where the programs' files live.
  std::filesystem::path work_dir = ".";
  // A file that existed before the run and that a program creates anew, or that a save of
  // the key script replaces, is first kept as NAME.~1~, ~2~, ... (--backup=numbered);
  // false: it is overwritten (--backup=none).
  bool keep_earlier_files = true;
  // What a file of so many bytes holds, for FileReport ("101 frames"); nullptr: its bytes.
  std::function<std::string(std::uintmax_t bytes)> describe_file;
  KeyScript keys;
  std::unique_ptr<pc::FrontEnd> front_end;  // nullptr: nothing is shown
  std::unique_ptr<PortTrace> trace;     // nullptr: no trace
  std::uint8_t initial_mode = pc::kModeText80;
  // For tests: once the key script is used up and this many further key tests have
  // passed, the run ends with kStoppedExitCode. nullopt: the run goes on.
  std::optional<std::uint64_t> stop_after_idle_key_tests;
  // Where machine messages (failed saves, the run-time error line) go; nullptr: stderr.
  std::ostream* messages = nullptr;
};

// The exit code of a run that the machine stopped (stop_after_idle_key_tests).
inline constexpr int kStoppedExitCode = -1;
// The exit code of a run that the machine ended on its own failure (a save that failed).
inline constexpr int kMachineFailureExitCode = 2;

// Counters for --stats.
struct MachineStats {
  std::uint64_t captures = 0;         // block reads
  std::uint64_t failed_captures = 0;  // interrupt-disabled spans with no block read
  std::uint64_t key_tests = 0;
  pc::Ticks machine_time = 0;
};

// The services facade and the scheduler: the clock, the printer ports, memory blocks and
// program end are its own; video and console, keyboard, DOS files and the key script are
// rooms it owns and forwards to (video.h, keyboard.h, dos_files.h, key_script_runner.h).
class EmulatedPc final : private pc::ReadRefill, public pc::Services, private ScriptHost {
 public:
  explicit EmulatedPc(MachineConfig config);
  ~EmulatedPc() override;
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // Runs `program` to its end; gives its exit code (0 when it returns).
  int Run(const std::function<void(pc::Services&)>& program);

  // What tests and front ends read back.
  pc::ScreenSnapshot Snapshot() const override { return video_.Snapshot(); }
  const std::uint8_t* Graphics() const { return video_.Graphics(); }
  const std::uint8_t* Text() const { return video_.Text(); }
  pc::Colour6 ColourRegister(std::uint8_t index) const { return video_.ColourRegister(index); }
  std::uint8_t TextAttribute() const { return video_.TextAttribute(); }
  pc::Ticks Now() const override { return reads_.Now(); }
  const MachineStats& Stats() const { return stats_; }
  // The lines of the key script's text: token, for the current screen.
  std::vector<std::string> ConsoleLines() const;
  // One line for each file the program created in the run, and where the earlier file of
  // its name was kept ("QUIB0.MOV: 101 frames; the earlier one kept as QUIB0.MOV.~1~").
  std::vector<std::string> FileReport() const;
  // One line for each file the program meant to create in the run and that was lost in all
  // or in part: not created, cut short, replaced later in the run, or its name taken
  // ("QUIB0.MOV: not written: Permission denied"). The program itself never hears of it.
  std::vector<std::string> LossReport() const;
  // The last printer port (0 to 3) the program looked up and found not fitted, if any.
  std::optional<unsigned> AbsentPortLookedUp() const { return absent_port_looked_up_; }

  // Services.
  std::uint16_t PrinterPortBase(unsigned index) const override;
  std::uint8_t CurrentVideoMode() const override { return video_.Mode(); }
  void SetVideoMode(std::uint8_t mode) override { video_.SetMode(mode); }
  void SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) override {
    video_.SetColourRegister(index, red, green, blue);
  }
  std::uint8_t* GraphicsMemory() override { return video_.Graphics(); }
  std::uint8_t* TextMemory() override { return video_.Text(); }
  void PortWrite(std::uint16_t port, std::uint8_t value) override;
  void PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void ConsoleStart() override { video_.ConsoleStart(); }
  void GotoXY(std::uint8_t column, std::uint8_t row) override { video_.GotoXY(column, row); }
  void Write(std::string_view text) override;
  void WriteNumber(std::uint32_t value) override;
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Delay(std::uint16_t milliseconds) override;
  int ParamCount() const override;
  std::string FirstParam() const override;
  void Assign(pc::FileVar& file, std::string_view name) override { files_.Assign(file, name); }
  void Rewrite(pc::FileVar& file) override { files_.Rewrite(file); }
  void Reset(pc::FileVar& file) override { files_.Reset(file); }
  std::uint16_t BlockRead(pc::FileVar& file, std::uint8_t* buffer, std::uint16_t count) override {
    return files_.BlockRead(file, buffer, count);
  }
  void BlockWrite(pc::FileVar& file, const std::uint8_t* buffer, std::uint16_t count) override {
    files_.BlockWrite(file, buffer, count);
  }
  void Close(pc::FileVar& file) override { files_.Close(file); }
  std::uint8_t* GetMem(std::uint16_t size, pc::SourceLocation caller) override;
  [[noreturn]] void Halt(std::uint8_t code) override;

 private:
  struct Port {
    std::uint16_t base = 0;
    devices::PortDevice* device = nullptr;
    bool gives_status_runs = true;  // until the device first gives none
  };

  // ReadRefill: a read that goes to the port's device; a status read gives the device's
  // status run for the reads that follow, until the next call of a device.
  pc::ReadAnswer Refill(std::uint16_t port, pc::Ticks at) override;

  // ScriptHost: the machine as the key script sees it (Now and Snapshot above).
  bool KeyPending() const override { return !keyboard_.Empty(); }
  pc::KeySink& Keys() override { return keyboard_; }
  void ShowNow() override { MaybePresent(true); }
  std::optional<pc::RgbImage> CaptureShown() override;
  [[noreturn]] void SaveFailed(const std::string& line) override;
  // One line on the message stream, after the program's name.
  void Message(const std::string& line);

  Port* PortAt(std::uint16_t address, pc::PortRegister& reg);
  // What the machine does between the program's calls: signals, the key script, the front
  // end's keys, pacing and presenting.
  enum class Occasion { kKeyTest, kKeyWait, kDelay };
  void Service(Occasion occasion);
  // Ends the program (exit code 255) once Ctrl+Break has been typed.
  void CheckBreak();
  void Pace();
  void MaybePresent(bool force);
  pc::Ticks WallTicks() const;

  MachineConfig config_;
  std::ostream& messages_;
  std::array<Port, pc::kPrinterPorts> ports_{};
  mutable std::optional<unsigned> absent_port_looked_up_;  // a lookup is a const service

  // The rooms.
  Video video_;
  Keyboard keyboard_;
  HeldKeys held_keys_{keyboard_};  // the front end's, while the script runs
  KeyScriptRunner script_;
  DosFiles files_;
  // Key tests since the script and the keys ran out, for stop_after_idle_key_tests.
  std::uint64_t idle_key_tests_ = 0;

  // Time (the clock itself is the read cache's, which each port read moves on).
  std::unique_ptr<HostClock> host_clock_;
  std::chrono::nanoseconds wall_start_{};
  std::chrono::steady_clock::time_point last_present_{};
  std::chrono::steady_clock::time_point last_poll_{};
  // The screen last presented, and the one being compared with it: kept apart from the
  // stack and swapped, as each is 70 KB.
  std::unique_ptr<pc::ScreenSnapshot> shown_, latest_ = std::make_unique<pc::ScreenSnapshot>();
  bool interrupts_disabled_ = false;
  bool front_end_ready_ = false;  // its WaitReady has returned
  bool block_read_in_span_ = false;

  // Memory.
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t memory_used_ = 0;

  MachineStats stats_;
};

}  // namespace machine
