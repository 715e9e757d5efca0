// Services that pass every call on to another machine and keep a transcript
// of the calls whose order a test checks: console output, delays, video
// modes and file calls. Port I/O, memory and key tests pass through unlogged.
//
// Transcript notation: "@column,row;" GotoXY, text as written, "[delay N]",
// "[mode N]", "[assign NAME]", "[rewrite]", "[reset]", "[read N/GOT]",
// "[write N]", "[close]".
#pragma once

#include <string>

#include "pc/pc_services.h"

namespace test_support {

class LoggingServices final : private pc::ReadRefill, public pc::Services {
 public:
  explicit LoggingServices(pc::Services& inner)
      : pc::Services(static_cast<pc::ReadRefill&>(*this)), inner_(inner) {}

  const std::string& transcript() const { return transcript_; }

  std::uint16_t PrinterPortBase(unsigned index) const override {
    return inner_.PrinterPortBase(index);
  }
  std::uint8_t CurrentVideoMode() const override { return inner_.CurrentVideoMode(); }
  void SetVideoMode(std::uint8_t mode) override;
  void SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) override {
    inner_.SetColourRegister(index, red, green, blue);
  }
  std::uint8_t* GraphicsMemory() override { return inner_.GraphicsMemory(); }
  std::uint8_t* TextMemory() override { return inner_.TextMemory(); }
  void PortWrite(std::uint16_t port, std::uint8_t value) override { inner_.PortWrite(port, value); }
  void PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) override {
    inner_.PortReadBlock(port, dest, count);
  }
  void DisableInterrupts() override { inner_.DisableInterrupts(); }
  void EnableInterrupts() override { inner_.EnableInterrupts(); }
  void ConsoleStart() override { inner_.ConsoleStart(); }
  void GotoXY(std::uint8_t column, std::uint8_t row) override;
  void Write(std::string_view text) override;
  void WriteNumber(std::uint32_t value) override;
  bool KeyPressed() override { return inner_.KeyPressed(); }
  std::uint8_t ReadKey() override { return inner_.ReadKey(); }
  void Delay(std::uint16_t milliseconds) override;
  int ParamCount() const override { return inner_.ParamCount(); }
  std::string FirstParam() const override { return inner_.FirstParam(); }
  void Assign(pc::FileVar& file, std::string_view name) override;
  void Rewrite(pc::FileVar& file) override;
  void Reset(pc::FileVar& file) override;
  std::uint16_t BlockRead(pc::FileVar& file, std::uint8_t* buffer, std::uint16_t count) override;
  void BlockWrite(pc::FileVar& file, const std::uint8_t* buffer, std::uint16_t count) override;
  void Close(pc::FileVar& file) override;
  std::uint8_t* GetMem(std::uint16_t size, pc::SourceLocation caller) override {
    return inner_.GetMem(size, caller);
  }
  [[noreturn]] void Halt(std::uint8_t code) override;

 private:
  // Every read is the inner machine's, one at a time.
  pc::ReadAnswer Refill(std::uint16_t port, pc::Ticks) override {
    return {inner_.PortRead(port), {}};
  }

  pc::Services& inner_;
  std::string transcript_;
};

}  // namespace test_support
