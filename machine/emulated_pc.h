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
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/port_device.h"
#include "machine/key_script.h"
#include "machine/port_trace.h"
#include "pc/front_end.h"
#include "pc/machine_time.h"
#include "pc/pc_services.h"
#include "pc/screen_snapshot.h"

namespace pc {

struct MachineConfig {
  // Names the machine's own messages ("grabvga: ...").
  std::string program_name = "pc";
  // What is plugged into printer ports 1 to 4; nullptr for a port that is not fitted.
  std::array<std::unique_ptr<devices::PortDevice>, kPrinterPorts> ports;
  // The program's own arguments (machine options already taken off).
  std::vector<std::string> program_args;
  // Paced: the clock keeps to the wall clock. Unpaced: as fast as the host can go.
  bool paced = true;
  // Bytes the programs' memory blocks may take in all; nullopt for no limit.
  std::optional<std::size_t> memory_limit;
  // Where the programs' files live.
  std::filesystem::path work_dir = ".";
  KeyScript keys;
  std::unique_ptr<FrontEnd> front_end;  // nullptr: nothing is shown
  std::unique_ptr<PortTrace> trace;     // nullptr: no trace
  std::uint8_t initial_mode = kModeText80;
  // For tests: once the key script is used up and this many further key tests have
  // passed, the run ends with kStoppedExitCode. nullopt: the run goes on.
  std::optional<std::uint64_t> stop_after_idle_key_tests;
  // Where machine messages (shot: failures, the run-time error line) go; nullptr: stderr.
  std::ostream* messages = nullptr;
};

// The exit code of a run that the machine stopped (stop_after_idle_key_tests).
inline constexpr int kStoppedExitCode = -1;

// Counters for --stats.
struct MachineStats {
  std::uint64_t captures = 0;         // block reads
  std::uint64_t failed_captures = 0;  // interrupt-disabled spans with no block read
  std::uint64_t key_tests = 0;
  Ticks machine_time = 0;
};

class EmulatedPc final : public Services, private KeySink {
 public:
  explicit EmulatedPc(MachineConfig config);
  ~EmulatedPc() override;
  EmulatedPc(const EmulatedPc&) = delete;
  EmulatedPc& operator=(const EmulatedPc&) = delete;

  // Runs `program` to its end; gives its exit code (0 when it returns).
  int Run(const std::function<void(Services&)>& program);

  // What tests and front ends read back.
  ScreenSnapshot Snapshot() const;
  const std::uint8_t* Graphics() const { return graphics_.data(); }
  const std::uint8_t* Text() const { return text_.data(); }
  Colour6 ColourRegister(std::uint8_t index) const { return palette_[index]; }
  std::uint8_t TextAttribute() const { return text_attr_; }
  Ticks Now() const { return clock_; }
  const MachineStats& Stats() const { return stats_; }
  // The lines of the key script's text: token, for the current screen.
  std::vector<std::string> ConsoleLines() const;

  // Services.
  std::uint16_t PrinterPortBase(unsigned index) const override;
  std::uint8_t CurrentVideoMode() const override { return mode_; }
  void SetVideoMode(std::uint8_t mode) override;
  void SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) override;
  std::uint8_t* GraphicsMemory() override { return graphics_.data(); }
  std::uint8_t* TextMemory() override { return text_.data(); }
  void PortWrite(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t PortRead(std::uint16_t port) override;
  void PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void ConsoleStart() override;
  void GotoXY(std::uint8_t column, std::uint8_t row) override;
  void Write(std::string_view text) override;
  void WriteNumber(std::uint32_t value) override;
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Delay(std::uint16_t milliseconds) override;
  int ParamCount() const override;
  std::string FirstParam() const override;
  void Assign(FileVar& file, std::string_view name) override;
  void Rewrite(FileVar& file) override;
  void Reset(FileVar& file) override;
  std::uint16_t BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count) override;
  void BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count) override;
  void Close(FileVar& file) override;
  std::uint8_t* GetMem(std::uint16_t size, std::source_location caller) override;
  [[noreturn]] void Halt(std::uint8_t code) override;

 private:
  struct Port {
    std::uint16_t base = 0;
    devices::PortDevice* device = nullptr;
  };
  struct OpenFile;

  // KeySink: what the key script and the front end type.
  void Type(Key key) override;
  void TypeChar(std::uint8_t code);
  void TypeExtended(std::uint8_t scan_code);
  void TypeCtrlBreak();

  Port* PortAt(std::uint16_t address, PortRegister& reg);
  // What the machine does between the program's calls: signals, the key script, the front
  // end's keys, pacing and presenting.
  enum class Occasion { kKeyTest, kKeyWait, kDelay };
  void Service(Occasion occasion);
  void RunScript();
  void ScriptAction(const KeyToken& token);
  void CheckBreak();
  void Pace();
  void MaybePresent(bool force);
  void PutChar(std::uint8_t code);
  void ClearConsoleGrid();
  int ConsoleColumns() const;
  OpenFile* OpenOf(const FileVar& file);
  int TakeHandle(int fd);
  void CloseHandle(FileVar& file);
  void Message(const std::string& line);
  Ticks WallTicks() const;

  MachineConfig config_;
  std::ostream& messages_;
  std::array<Port, kPrinterPorts> ports_{};

  // Video state.
  std::uint8_t mode_ = kModeText80;
  std::vector<std::uint8_t> graphics_ = std::vector<std::uint8_t>(kGraphicsWindowBytes);
  std::vector<std::uint8_t> text_ = std::vector<std::uint8_t>(kTextMemoryBytes);
  std::array<Colour6, 256> palette_{};
  std::uint8_t text_attr_ = 0x07;
  int cursor_column_ = 0, cursor_row_ = 0;  // from 0
  std::array<std::uint8_t, kTextColumns * kTextRows> console_chars_{};
  std::array<std::uint8_t, kTextColumns * kTextRows> console_attrs_{};
  std::string error_line_;  // console text since the last cursor move, for standard error

  // Keyboard.
  std::deque<std::uint8_t> key_queue_;
  bool break_pending_ = false;
  std::size_t script_pos_ = 0;
  std::optional<std::uint64_t> idle_tests_left_;
  std::optional<Ticks> script_deadline_;
  std::uint64_t idle_key_tests_ = 0;

  // Time.
  Ticks clock_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
  std::chrono::steady_clock::time_point last_present_{};
  std::chrono::steady_clock::time_point last_poll_{};
  std::optional<ScreenSnapshot> shown_;
  bool interrupts_disabled_ = false;
  bool block_read_in_span_ = false;

  // Files and memory.
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t memory_used_ = 0;

  MachineStats stats_;
};

}  // namespace pc
