// The PC services that grabvga, grabtext and the digitiser core call: the
// BIOS data area, the video BIOS and video memory, port I/O, the console,
// the keyboard, DOS files, memory blocks and program end. This is all they
// see of the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine_time.h"
#include "pc/port_read_cache.h"
#include "pc/printer_port.h"
#include "pc/source_location.h"

namespace pc {

// Video modes the programs use.
inline constexpr std::uint8_t kModeText80 = 0x03;  // 80x25 colour text
inline constexpr std::uint8_t kModeMono = 0x07;    // 80x25 monochrome text
inline constexpr std::uint8_t kMode13h = 0x13;     // 320x200, 256 colours

inline constexpr int kGraphicsWidth = 320;
inline constexpr int kGraphicsHeight = 200;
inline constexpr std::size_t kGraphicsWindowBytes = 65536;  // A000:0000
inline constexpr std::size_t kGraphicsScreenBytes = 64000;  // the visible 320x200
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kTextMemoryBytes = 2 * kTextColumns * kTextRows;  // B800:0000

// A DOS untyped file variable: a bound name and, while open, the machine's handle.
struct FileVar {
  std::string name;
  int handle = -1;
};

class Services {
 public:
  virtual ~Services() = default;

  // BIOS data area.
  // Word at 0040:0008 + 2*index (index 0..3): I/O base of printer port index+1, 0 when absent.
  virtual std::uint16_t PrinterPortBase(unsigned index) const = 0;
  // Byte at 0040:0049: the current video mode.
  virtual std::uint8_t CurrentVideoMode() const = 0;

  // INT 10h AH=00h: set the video mode; clears the screen as the BIOS does.
  virtual void SetVideoMode(std::uint8_t mode) = 0;
  // INT 10h AX=1010h: colour register `index` := red, green, blue, each 0..63.
  virtual void SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                                 std::uint8_t blue) = 0;
  // A000:0000, kGraphicsWindowBytes bytes; the first 64 000 are the mode 13h screen, stride 320.
  virtual std::uint8_t* GraphicsMemory() = 0;
  // B800:0000, kTextMemoryBytes bytes: 80x25 cells of character then attribute.
  virtual std::uint8_t* TextMemory() = 0;

  // Port I/O. A read of any port takes one sample period of machine time.
  virtual void PortWrite(std::uint16_t port, std::uint8_t value) = 0;
  // Reads that a device's run holds are answered here, without a call: a capture's sync
  // wait makes a few thousand status reads a field.
  std::uint8_t PortRead(std::uint16_t port) { return reads_.Read(port); }
  // Reads of one port in a loop that calls nothing else (port_read_cache.h); the services are
  // not to be used otherwise while the reader lives.
  PortReader ReadsOf(std::uint16_t port) { return PortReader(reads_, port); }
  // `count` reads of one port stored back to back at `dest` (a string input).
  virtual void PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) = 0;
  // The processor's interrupt flag: no keyboard or clock service runs while disabled.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // Console start, run before each program's start-up: a video mode above 3 other than 7
  // becomes mode 3; the text attribute becomes that of the cell under the cursor, blink off.
  virtual void ConsoleStart() = 0;
  // Console output through the BIOS, in the text attribute. Column and row count from 1.
  // In a graphics mode each character fills its 8x8 cell: glyph pixels in the attribute as
  // colour index, the rest colour 0.
  virtual void GotoXY(std::uint8_t column, std::uint8_t row) = 0;
  virtual void Write(std::string_view text) = 0;
  // Unsigned decimal, no leading spaces or zeros (0 writes "0").
  virtual void WriteNumber(std::uint32_t value) = 0;

  // Keyboard. KeyPressed tests for a pending key without taking it. ReadKey takes one,
  // waiting if none: an extended key reads as 0, then its scan code; Ctrl+C reads as 3.
  // After Ctrl+Break a key is pending and the next console output or key read ends the
  // program with exit code 255.
  virtual bool KeyPressed() = 0;
  virtual std::uint8_t ReadKey() = 0;
  // Wait `milliseconds` of machine time.
  virtual void Delay(std::uint16_t milliseconds) = 0;

  // Command line as the program sees it: the count of arguments and the first one
  // (empty when there is none).
  virtual int ParamCount() const = 0;
  virtual std::string FirstParam() const = 0;

  // DOS files, byte-wise. No error is shown; an operation on a file that is not open does
  // nothing (a read then gives 0).
  virtual void Assign(FileVar& file, std::string_view name) = 0;
  // Create (truncating) for reading and writing at offset 0; an open file is closed first.
  virtual void Rewrite(FileVar& file) = 0;
  // Open an existing file for reading and writing at offset 0; an open file is closed first.
  virtual void Reset(FileVar& file) = 0;
  // Reads up to `count` bytes; gives the count read, fewer at the end of the file.
  virtual std::uint16_t BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count) = 0;
  virtual void BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count) = 0;
  virtual void Close(FileVar& file) = 0;

  // A memory block of `size` bytes, held to the end of the run. When none can be had the
  // program ends at once with exit code 203 and the line "Runtime error 203 at ssss:oooo.";
  // the caller's source line stands in for its code address.
  virtual std::uint8_t* GetMem(std::uint16_t size,
                               SourceLocation caller = SourceLocation::current()) = 0;

  // Program end with `code`; does not return.
  [[noreturn]] virtual void Halt(std::uint8_t code) = 0;

 protected:
  // `refill` answers the reads that the cache does not hold.
  explicit Services(ReadRefill& refill) : reads_(refill) {}

  // Machine time and the run of reads that PortRead answers from.
  PortReadCache reads_;
};

}  // namespace pc
