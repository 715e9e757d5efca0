// A scripted stand-in for the PC services, for unit tests of the digitiser
// core: status reads come from a script, every port access and interrupt
// switch is logged, memory blocks come pre-filled with junk (so that clearing
// is visible), console output is collected and Halt throws FakeHalt.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc_services.h"
#include "pc/printer_port.h"

namespace test_support {

// One access to the machine, in order.
struct PortEvent {
  enum class Kind : std::uint8_t { kWrite, kRead, kBlockRead, kDisable, kEnable };
  Kind kind;
  std::uint16_t port = 0;
  std::uint8_t value = 0;   // kWrite: the byte written; kRead: the byte read
  std::uint16_t count = 0;  // kBlockRead: bytes read
  friend bool operator==(const PortEvent&, const PortEvent&) = default;
};

// Thrown by FakeServices::Halt.
struct FakeHalt {
  std::uint8_t code;
};

inline constexpr std::uint8_t kJunk = 0xA5;  // what fresh memory blocks hold
// Halt code of a program that waited for a key that was never typed, or tested for keys
// more often than the test allowed.
inline constexpr std::uint8_t kOutOfKeyTests = 0xEE;

class FakeServices final : private pc::ReadRefill, public pc::Services {
 public:
  FakeServices() : pc::Services(static_cast<pc::ReadRefill&>(*this)) {}

  // BIOS printer-port table: port 1 at its standard base, the others absent.
  std::array<std::uint16_t, pc::kPrinterPorts> port_bases{pc::kPrinterPortBases[0], 0, 0, 0};
  // Bytes the status reads give (single reads and block reads alike), in order; once used
  // up, every further read gives `status_after`.
  std::vector<std::uint8_t> status_script;
  std::uint8_t status_after = 0;
  // When not 0, a status read also lets the services answer up to this many reads from
  // there on themselves, as a device's status run does (until a write or a block read):
  // reads that `events` do not show and StatusReads counts all the same.
  std::size_t quick_run_length = 0;
  std::vector<PortEvent> events;
  // Console output; GotoXY shows as "@column,row;" and SetVideoMode as "[mode N]".
  std::string console;
  std::deque<std::uint8_t> keys;
  // Key tests allowed before Halt(kOutOfKeyTests) ends a program that would run forever.
  std::size_t key_tests_left = 1000;
  std::vector<std::string> args;
  std::uint8_t mode = pc::kModeText80;
  std::vector<std::uint8_t> graphics = std::vector<std::uint8_t>(pc::kGraphicsWindowBytes);
  std::vector<std::uint8_t> text = std::vector<std::uint8_t>(pc::kTextMemoryBytes);
  std::size_t reads_before_block = 0;  // StatusReads() when the last block read began

  // Status bytes taken so far, by single and block reads alike: where the script stands.
  std::size_t StatusReads() const;
  // Takes the script from its start again.
  void RestartScript();

  // Events of one kind (and port, when not 0).
  std::vector<PortEvent> EventsOf(PortEvent::Kind kind, std::uint16_t port = 0) const;
  // Any access at all to I/O addresses first..last.
  bool TouchedPorts(std::uint16_t first, std::uint16_t last) const;

  std::uint16_t PrinterPortBase(unsigned index) const override;
  std::uint8_t CurrentVideoMode() const override { return mode; }
  void SetVideoMode(std::uint8_t new_mode) override;
  void SetColourRegister(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {}
  std::uint8_t* GraphicsMemory() override { return graphics.data(); }
  std::uint8_t* TextMemory() override { return text.data(); }
  void PortWrite(std::uint16_t port, std::uint8_t value) override;
  void PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void ConsoleStart() override {}
  void GotoXY(std::uint8_t column, std::uint8_t row) override;
  void Write(std::string_view out) override { console += out; }
  void WriteNumber(std::uint32_t value) override { console += std::to_string(value); }
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Delay(std::uint16_t) override {}
  int ParamCount() const override { return static_cast<int>(args.size()); }
  std::string FirstParam() const override { return args.empty() ? "" : args.front(); }
  // Files: none exist; reads give 0 bytes.
  void Assign(pc::FileVar& file, std::string_view name) override { file.name = name; }
  void Rewrite(pc::FileVar&) override {}
  void Reset(pc::FileVar&) override {}
  std::uint16_t BlockRead(pc::FileVar&, std::uint8_t*, std::uint16_t) override { return 0; }
  void BlockWrite(pc::FileVar&, const std::uint8_t*, std::uint16_t) override {}
  void Close(pc::FileVar&) override {}
  std::uint8_t* GetMem(std::uint16_t size, pc::SourceLocation caller) override;
  [[noreturn]] void Halt(std::uint8_t code) override;

 private:
  // ReadRefill: the script's next status byte, and the reads after it when quick runs are on.
  pc::ReadAnswer Refill(std::uint16_t port, pc::Ticks at) override;
  std::uint8_t StatusAt(std::size_t read) const;
  std::uint8_t NextStatus();
  pc::StatusRun QuickRunFrom(std::size_t read, pc::Ticks at);

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t script_start_ = 0;     // machine time, in samples, where the script began
  std::vector<std::uint8_t> after_;  // status_after, for a quick run past the script
};

}  // namespace test_support
