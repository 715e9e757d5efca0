#include "app/machine_options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "devices/device_table.h"

namespace pc {
namespace {

constexpr std::size_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB: far more than a real PC had

std::optional<std::size_t> ParseKib(const std::string& text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      value > kMaxMemoryKib)
    return std::nullopt;
  return value;
}

// "WxH" within the window sizes SDL is asked for.
std::optional<PixelSize> ParseWindowSize(const std::string& text) {
  PixelSize size;
  const char* const end = text.data() + text.size();
  const auto [x, width_ec] = std::from_chars(text.data(), end, size.width);
  if (width_ec != std::errc() || x == end || *x != 'x') return std::nullopt;
  const auto [rest, height_ec] = std::from_chars(x + 1, end, size.height);
  if (height_ec != std::errc() || rest != end) return std::nullopt;
  auto within = [](int side, int least) { return side >= least && side <= kMaximumWindowSide; };
  if (!within(size.width, kMinimumWindow.width) || !within(size.height, kMinimumWindow.height))
    return std::nullopt;
  return size;
}

// Sets `out` to the value that `value` names among `choices`; else the reason, naming them.
template <typename T>
std::optional<std::string> Choose(const std::string& name, const std::string& value,
                                  std::initializer_list<std::pair<const char*, T>> choices,
                                  T& out) {
  std::string names;
  std::size_t left = choices.size();
  for (const auto& [choice, meaning] : choices) {
    if (value == choice) {
      out = meaning;
      return std::nullopt;
    }
    names += choice;
    --left;
    names += left > 1 ? ", " : left == 1 ? " or " : "";
  }
  return name + " must be " + names + ", not '" + value + "'";
}

// What each program's keys do, for its window title and its help.
struct ProgramKeys {
  const char* program;
  const char* keys;
};
constexpr ProgramKeys kProgramKeys[] = {
    {"grabvga", "S freeze · M record · F snapshot · 0–9 play · R repeat · Esc quit"},
    {"grabtext", "Esc · Enter · Ctrl+letter · arrows · F1–F12 quit"},
};

const char* KeysOf(const std::string& program_name) {
  for (const ProgramKeys& entry : kProgramKeys) {
    if (program_name == entry.program) return entry.keys;
  }
  return nullptr;
}

// The devices, as the README lists them: one line for each kind.
std::string DeviceLines() {
  const MachineOptions defaults;
  std::string lines =
      "Devices (port 1: " + defaults.ports[0] + "; ports 2 to 4: " + defaults.ports[1] + "):\n";
  for (const devices::DeviceKind& kind : devices::DeviceKinds()) {
    std::string usage = "  " + devices::DeviceUsage(kind);
    usage.resize(std::max<std::size_t>(usage.size() + 2, 18), ' ');
    lines += usage + std::string(kind.help) + "\n";
  }
  return lines;
}

// Bytes, with an optional K, M or G (KiB, MiB, GiB).
std::optional<std::uint64_t> ParseBytes(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc()) return std::nullopt;
  const std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (suffix == "K") {
    shift = 10;
  } else if (suffix == "M") {
    shift = 20;
  } else if (suffix == "G") {
    shift = 30;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  if (value > (std::uint64_t{1} << (62 - shift))) return std::nullopt;
  return value << shift;
}

}  // namespace

std::variant<MachineOptions, std::string> ParseMachineOptions(
    const std::vector<std::string>& args) {
  MachineOptions options;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == 0 && arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (!arg.starts_with("--")) break;
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool has_value = equals != std::string::npos;
    const std::string value = has_value ? arg.substr(equals + 1) : std::string();
    auto needs_value = [&](const char* what) -> std::optional<std::string> {
      if (has_value && !value.empty()) return std::nullopt;
      return name + " needs a value: " + name + "=" + what;
    };
    auto takes_no_value = [&]() -> std::optional<std::string> {
      if (!has_value) return std::nullopt;
      return name + " takes no value";
    };
    std::optional<std::string> error;
    if (name.size() == 6 && name.starts_with("--lpt") && name[5] >= '1' && name[5] <= '4') {
      error = needs_value("DEVICE");
      if (!error) options.ports[static_cast<std::size_t>(name[5] - '1')] = value;
    } else if (name == "--display") {
      error = Choose(name, value,
                     {std::pair{"window", Display::kWindow},
                      {"terminal", Display::kTerminal},
                      {"none", Display::kNone}},
                     options.display);
    } else if (name == "--keys") {
      if (!has_value) error = needs_value("SCRIPT");
      options.keys = value;
    } else if (name == "--unpaced") {
      error = takes_no_value();
      options.unpaced = true;
    } else if (name == "--memory") {
      error = needs_value("KIB");
      if (!error) {
        options.memory_kib = ParseKib(value);
        if (!options.memory_kib) {
          error = "--memory must be a number of KiB from 0 to " + std::to_string(kMaxMemoryKib) +
                  ", not '" + value + "'";
        }
      }
    } else if (name == "--trace-ports") {
      error = needs_value("PATH");
      if (!error) options.trace_path = value;
    } else if (name == "--stats") {
      error = takes_no_value();
      options.stats = true;
    } else if (name == "--backup") {
      if (value == "numbered") {
        options.backup = Backup::kNumbered;
      } else if (value == "none") {
        options.backup = Backup::kNone;
      } else {
        error = "--backup must be numbered or none, not '" + value + "'";
      }
    } else if (name == "--probe") {
      error = takes_no_value();
      options.probe = true;
    } else if (name == "--json") {
      error = takes_no_value();
      options.json = true;
    } else if (name == "--record-stream") {
      error = needs_value("PATH");
      if (!error) options.record_stream = value;
    } else if (name == "--record-stream-limit") {
      error = needs_value("BYTES");
      if (!error) {
        options.record_stream_limit = ParseBytes(value);
        if (!options.record_stream_limit) {
          error = "--record-stream-limit must be a number of bytes, such as 1000000 or 64M, not '" +
                  value + "'";
        }
      }
    } else if (name == "--window") {
      error = needs_value("WIDTHxHEIGHT");
      if (!error) {
        options.window.size = ParseWindowSize(value);
        if (!options.window.size) {
          error = "--window must be WIDTHxHEIGHT from " + std::to_string(kMinimumWindow.width) +
                  "x" + std::to_string(kMinimumWindow.height) + " to " +
                  std::to_string(kMaximumWindowSide) + "x" + std::to_string(kMaximumWindowSide) +
                  ", such as 960x720, not '" + value + "'";
        }
      }
    } else if (name == "--fullscreen") {
      error = takes_no_value();
      options.window.fullscreen = true;
    } else if (name == "--scaling") {
      error = Choose(name, value, {std::pair{"fit", Scaling::kFit}, {"integer", Scaling::kInteger}},
                     options.window.scaling);
    } else if (name == "--filter") {
      error =
          Choose(name, value, {std::pair{"sharp", Filter::kSharp}, {"nearest", Filter::kNearest}},
                 options.window.filter);
    } else if (name == "--aspect") {
      error =
          Choose(name, value, {std::pair{"4:3", Aspect::kFourByThree}, {"square", Aspect::kSquare}},
                 options.window.aspect);
    } else if (name == "--terminal-graphics") {
      error = Choose(name, value,
                     {std::pair{"auto", TerminalGraphics::kAuto},
                      {"sixel", TerminalGraphics::kSixel},
                      {"kitty", TerminalGraphics::kKitty},
                      {"truecolor", TerminalGraphics::kTrueColour},
                      {"256", TerminalGraphics::k256},
                      {"16", TerminalGraphics::kSixteen}},
                     options.terminal_graphics);
    } else if (name == "--help") {
      error = takes_no_value();
      options.help = true;
    } else if (name == "--version") {
      error = takes_no_value();
      options.version = true;
    } else {
      error = "unknown option '" + name + "'";
    }
    if (error) return *error;
  }
  if (options.json && !options.probe) return std::string("--json goes with --probe");
  if (options.record_stream_limit && !options.record_stream) {
    return std::string("--record-stream-limit goes with --record-stream");
  }
  options.program_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

std::string MachineUsage(const std::string& program_name) {
  return "usage: " + program_name +
         " [MACHINE OPTIONS] [PORT]\n"
         "\n"
         "PORT is the printer port the digitiser is on, 1 to 4 (default 1).\n"
         "\n"
         "Machine options:\n"
         "  --lpt1=DEVICE .. --lpt4=DEVICE   what is plugged into printer port N (below)\n"
         "  --display=window|terminal|none   where the screen is shown (default: a window if\n"
         "                                   one can be opened, else the terminal, else none)\n"
         "  --keys=SCRIPT      keys typed first: characters, key names (Esc, Enter, F1, Up,\n"
         "                     Ctrl+C, Ctrl+Break, ...), ~N key tests, ~Nms, shot:PNG,\n"
         "                     dump:FILE, text:FILE\n"
         "  --unpaced          run the machine clock as fast as the host can go\n"
         "  --memory=KIB       memory the program's blocks may take\n"
         "  --trace-ports=PATH log every port access to PATH\n"
         "  --stats            print captures, key tests and times at the end\n"
         "  --backup=numbered|none           keep a file from before the run that a program\n"
         "                                   creates anew as NAME.~1~, ~2~, ... (default)\n"
         "  --probe            measure the program's port for 2 s of machine time (reads a\n"
         "                     second and a line, levels, syncs, field rate, a verdict), exit\n"
         "  --json             with --probe: print it as one JSON object\n"
         "  --record-stream=PATH  write every status read of the program's port to PATH, a\n"
         "                     byte each, for --lpt1=stream:PATH to replay\n"
         "  --record-stream-limit=BYTES  stop recording after BYTES (K, M, G: KiB, MiB, GiB;\n"
         "                     default 1G)\n"
         "  --window=WxH       the window's first size (default: the largest whole multiple\n"
         "                     of 320x240 that fits 80 % of the desktop)\n"
         "  --fullscreen       start full screen (Alt+Enter toggles it)\n"
         "  --scaling=fit|integer  fill the window, or only whole multiples (default fit)\n"
         "  --aspect=4:3|square    VGA's 4:3, or square pixels: 320:200 (default 4:3)\n"
         "  --filter=sharp|nearest  the window's scaling between whole multiples: crisp\n"
         "                     edges and even rows, or nearest neighbour (default sharp)\n"
         "  --terminal-graphics=auto|sixel|kitty|truecolor|256|16  how the terminal draws\n"
         "                     mode 13h: sixel or kitty images, or half blocks in 24-bit,\n"
         "                     256 or 16 colours (default auto: asks the terminal)\n"
         "  -h, --help         print this and exit (-h: as the first argument)\n"
         "  --version          print the version and exit\n"
         "\n" +
         DeviceLines() +
         "\n"
         "Arguments after the machine options (or after --) belong to the program.\n" +
         (KeysOf(program_name) ? std::string("\nKeys: ") + KeysOf(program_name) + "\n" : "") +
         "In the window: Alt+Enter full screen · Ctrl+F5 screenshot, saved as\n" +
         program_name + "-YYYYMMDD-HHMMSS.png in the current directory\n";
}

std::string WindowTitle(const std::string& program_name) {
  const char* keys = KeysOf(program_name);
  return keys ? program_name + " — " + keys : program_name;
}

}  // namespace pc
