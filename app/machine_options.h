// The machine options that come before a program's own arguments: one row each, which the
// parser, --help, the man pages and the README's table all read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devices/timed_port.h"
#include "frontends/terminal/terminal_front_end.h"
#include "frontends/window/window_front_end.h"
#include "pc/printer_port.h"

namespace app {

enum class Display { kAuto, kWindow, kTerminal, kNone };

// How a port on real time (parport:, ioport:, timed:) is read: by a sampler thread of its
// own, each machine read taking the sample at its time; or each machine read one port read.
enum class PortSampling { kSampled, kDirect };

// What happens to a file that existed before the run when a program creates it anew: kept
// as NAME.~N~, or overwritten.
enum class Backup { kNumbered, kNone };

struct MachineOptions {
  std::array<std::string, pc::kPrinterPorts> ports = {"pattern", "absent", "absent", "absent"};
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
  frontends::WindowOptions window;                   // all but the title
  frontends::TerminalGraphics terminal_graphics = frontends::TerminalGraphics::kAuto;
  std::int64_t port_read_ns = devices::kDefaultPortReadNs;  // a timed: port's bus time
  std::optional<PortSampling> port_sampling;  // unset: sampled, but direct when unpaced
  bool realtime = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> program_args;
  // One line for each word after the program's first argument that names a machine option
  // (it stays the program's): what the user most likely meant.
  std::vector<std::string> late_options;
};

// One word of the command line, `--name` or `--name=value`, as a row's `apply` sees it.
struct OptionWord {
  std::string_view name;   // "--lpt2"
  std::string_view value;  // after the '='; empty without one
  std::size_t choice = 0;  // for a row with choices: which of them `value` is
};

// A machine option. Its texts are written as the README writes them (`code` in backticks);
// --help drops the backticks and the man pages set them in bold.
struct MachineOption {
  std::string_view name;  // "--display"; "--lptN" stands for --lpt1 .. --lpt4
  // What its value stands for ("PATH"), or its choices ("window|terminal|none"); empty for
  // an option that takes no value.
  std::string_view value;
  std::string_view help;          // what it does
  std::string_view default_text;  // what holds without it; empty when nothing needs saying
  // Sets the option in `options`; else gives the reason, which says what would be right.
  // The value is there (unless `empty_value`) and, for choices, one of them.
  std::optional<std::string> (*apply)(const OptionWord& word, MachineOptions& options);
  std::string_view goes_with = {};   // an option it means nothing without
  std::string_view short_name = {};  // "-h", which counts only as the first argument
  bool empty_value = false;          // `--name=` is a value of its own
  bool once = false;                 // given twice, it is a bad option
};

// Every machine option, in the order --help lists them.
std::span<const MachineOption> MachineOptionRows();

// The choices of a row whose value is "a|b|c"; empty for any other.
std::vector<std::string_view> Choices(const MachineOption& row);

// `args` excludes the program name. On error gives the one-line reason (without the
// program name), which says what would be right.
std::variant<MachineOptions, std::string> ParseMachineOptions(const std::vector<std::string>& args);

// The --help text, which ends with what the program's keys do (`key_help`, when given).
std::string MachineUsage(const std::string& program_name, std::string_view key_help = {});

// The man pages' OPTIONS section: a .TP entry for each row.
std::string MachineOptionsRoff();

// The window's title: the program's name and what its keys do.
std::string WindowTitle(const std::string& program_name, std::string_view key_help);

}  // namespace app
