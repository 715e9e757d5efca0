#include "app/machine_options.h"

#include <algorithm>
#include <charconv>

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
      if (value == "window") {
        options.display = Display::kWindow;
      } else if (value == "terminal") {
        options.display = Display::kTerminal;
      } else if (value == "none") {
        options.display = Display::kNone;
      } else {
        error = "--display must be window, terminal or none, not '" + value + "'";
      }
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
         "  -h, --help         print this and exit (-h: as the first argument)\n"
         "  --version          print the version and exit\n"
         "\n" +
         DeviceLines() +
         "\n"
         "Arguments after the machine options (or after --) belong to the program.\n";
}

}  // namespace pc
