// The machine options that come before a program's own arguments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frontends/terminal/terminal_front_end.h"
#include "frontends/window/window_front_end.h"
#include "pc/printer_port.h"

namespace pc {

enum class Display { kAuto, kWindow, kTerminal, kNone };

// What happens to a file that existed before the run when a program creates it anew: kept
// as NAME.~N~, or overwritten.
enum class Backup { kNumbered, kNone };

struct MachineOptions {
  std::array<std::string, kPrinterPorts> ports = {"pattern", "absent", "absent", "absent"};
  Display display = Display::kAuto;
  std::string keys;
  bool unpaced = false;
  std::optional<std::size_t> memory_kib;
  std::optional<std::string> trace_path;
  bool stats = false;
  Backup backup = Backup::kNumbered;
  bool probe = false;  // measure the program's port and exit, instead of running the program
  bool json = false;   // the probe as one JSON object
  std::optional<std::string> record_stream;          // where the status reads go
  std::optional<std::uint64_t> record_stream_limit;  // bytes; default 1 GiB
  WindowOptions window;                              // all but the title
  TerminalGraphics terminal_graphics = TerminalGraphics::kAuto;
  bool help = false;
  bool version = false;
  std::vector<std::string> program_args;
};

// `args` excludes the program name. On error gives the one-line reason (without the
// program name), which says what would be right.
std::variant<MachineOptions, std::string> ParseMachineOptions(const std::vector<std::string>& args);

// The --help text.
std::string MachineUsage(const std::string& program_name);

// The window's title: the program's name and what its keys do.
std::string WindowTitle(const std::string& program_name);

}  // namespace pc
