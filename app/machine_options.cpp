#include "app/machine_options.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace app {

using frontends::kMaximumWindowSide;
using frontends::kMinimumWindow;
using frontends::TerminalGraphics;

namespace {

using Result = std::optional<std::string>;

constexpr std::size_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB: far more than a real PC had

std::optional<std::size_t> ParseKib(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      value > kMaxMemoryKib)
    return std::nullopt;
  return value;
}

// "WxH" within the window sizes SDL is asked for.
std::optional<frontends::PixelSize> ParseWindowSize(std::string_view text) {
  frontends::PixelSize size;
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

// Bytes, with an optional K, M or G (KiB, MiB, GiB).
std::optional<std::uint64_t> ParseBytes(std::string_view text) {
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

// A duration: a number (a decimal point allowed) and ns, us, µs or ms, in ns; none when
// it is not one or is outside [least_ns, most_ns].
std::optional<std::int64_t> ParseDurationNs(std::string_view text, std::int64_t least_ns,
                                            std::int64_t most_ns) {
  struct Unit {
    std::string_view suffix;
    double ns;
  };
  for (const Unit unit : {Unit{"ns", 1}, Unit{"us", 1e3}, Unit{"µs", 1e3}, Unit{"ms", 1e6}}) {
    if (!text.ends_with(unit.suffix)) continue;
    const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    // Digits, a point and more digits: read by hand, as the web build's library has no
    // from_chars for a double.
    double value = 0, scale = 0;
    bool digits = false;
    for (const char c : number) {
      if (c == '.' && scale == 0) {
        scale = 1;
      } else if (c >= '0' && c <= '9') {
        digits = true;
        if (scale == 0) {
          value = value * 10 + (c - '0');
        } else {
          scale /= 10;
          value += (c - '0') * scale;
        }
      } else {
        digits = false;
        break;
      }
    }
    if (!digits || value > 1e12) break;
    const double ns = value * unit.ns;
    if (!(ns >= static_cast<double>(least_ns) && ns <= static_cast<double>(most_ns))) break;
    return static_cast<std::int64_t>(ns + 0.5);
  }
  return std::nullopt;
}

Result NotA(std::string_view name, const std::string& what, std::string_view value) {
  return std::string(name) + " must be " + what + ", not '" + std::string(value) + "'";
}

// A row's `apply` that sets a flag.
template <bool MachineOptions::*flag>
Result SetFlag(const OptionWord&, MachineOptions& o) {
  o.*flag = true;
  return std::nullopt;
}

// A row's `apply` that keeps the value as a path.
template <std::optional<std::string> MachineOptions::*path>
Result SetPath(const OptionWord& word, MachineOptions& o) {
  o.*path = std::string(word.value);
  return std::nullopt;
}

constexpr MachineOption kRows[] = {
    {"--lptN", "DEVICE", "what is plugged into printer port N (below)",
     "port 1: `pattern`; ports 2 to 4: `absent`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.ports[static_cast<std::size_t>(w.name.back() - '1')] = std::string(w.value);
       return std::nullopt;
     }},
    {"--display", "window|terminal|none", "where the screen is shown and keys come from",
     "`window` when a display can be opened, else `terminal` when standard input and output "
     "are a terminal, else `none`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.display = std::array{Display::kWindow, Display::kTerminal, Display::kNone}.at(w.choice);
       return std::nullopt;
     }},
    {.name = "--keys",
     .value = "SCRIPT",
     .help = "keys typed before the front end's own: characters, key names (`Esc`, `Enter`, "
             "`F1`, `Up`, `Ctrl+C`, `Ctrl+Break`, …), `~N` key tests, `~Nms`, `shot:PATH`, "
             "`dump:PATH`, `text:PATH`",
     .default_text = "none",
     .apply = [](const OptionWord& w, MachineOptions& o) -> Result {
       o.keys = std::string(w.value);
       return std::nullopt;
     },
     .empty_value = true,  // --keys= is no keys
     .once = true},        // two scripts would be one silently dropped
    {"--unpaced", "",
     "the machine clock runs as fast as the host can go; with a deterministic device "
     "(`pattern`, `image`, `stream`, `none`) and `--keys`, two runs are identical to the byte",
     "paced to the wall clock", SetFlag<&MachineOptions::unpaced>},
    {"--memory", "KIB", "memory the programs' blocks may take", "enough for every block",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.memory_kib = ParseKib(w.value);
       if (o.memory_kib) return std::nullopt;
       return NotA(w.name, "a number of KiB from 0 to " + std::to_string(kMaxMemoryKib), w.value);
     }},
    {"--trace-ports", "PATH",
     "log every port access to PATH, a line each; consecutive reads of one port fold into one "
     "line (a regular file or a new one: written beside it and renamed in when the run ends)",
     "off", SetPath<&MachineOptions::trace_path>},
    {"--stats", "",
     "at the end, one line on standard error: captures made and failed, key tests, machine, "
     "wall and CPU time",
     "off", SetFlag<&MachineOptions::stats>},
    {"--backup", "numbered|none",
     "a regular file that existed before the run and that a program creates anew, or that a "
     "save, the trace or the recorded stream takes the place of, is first kept as `NAME.~1~`, "
     "`~2~`, … (the next number after the highest there); `none` overwrites it",
     "`numbered`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.backup = std::array{Backup::kNumbered, Backup::kNone}.at(w.choice);
       return std::nullopt;
     }},
    {"--probe", "",
     "measure the program's port (the one its `PORT` argument names) for 2 s of machine time, "
     "paced, and exit: status reads per second and per 64 µs line, the levels and syncs seen, "
     "the line and field rates, and a verdict; exit 0, or 1 when the port is absent",
     "off", SetFlag<&MachineOptions::probe>},
    {"--json", "", "with `--probe`: print the same as one JSON object on one line", "off",
     SetFlag<&MachineOptions::json>, "--probe"},
    {"--record-stream", "PATH",
     "write every status read of the program's port (its `PORT` argument) to PATH, one byte "
     "each, so that `--lpt1=stream:PATH` replays the run (a regular file or a new one: written "
     "beside it and renamed in when the run ends; a write that fails ends the run with exit "
     "code 2)",
     "off", SetPath<&MachineOptions::record_stream>},
    {"--record-stream-limit", "BYTES",
     "stop recording after BYTES (`K`, `M`, `G` for KiB, MiB, GiB); the run then ends with one "
     "line on standard error saying so",
     "`1G`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.record_stream_limit = ParseBytes(w.value);
       if (o.record_stream_limit) return std::nullopt;
       return NotA(w.name, "a number of bytes, such as 1000000 or 64M", w.value);
     },
     "--record-stream"},
    {"--window", "WIDTHxHEIGHT", "the window's first size, from 320x200 to 16384x16384",
     "the largest whole multiple of 320×240 (320×200 with `--aspect=square`) that fits 80 % of "
     "the desktop, at least 1×",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.window.size = ParseWindowSize(w.value);
       if (o.window.size) return std::nullopt;
       const std::string least =
           std::to_string(kMinimumWindow.width) + "x" + std::to_string(kMinimumWindow.height);
       const std::string most =
           std::to_string(kMaximumWindowSide) + "x" + std::to_string(kMaximumWindowSide);
       return NotA(w.name, "WIDTHxHEIGHT from " + least + " to " + most + ", such as 960x720",
                   w.value);
     }},
    {"--fullscreen", "", "start full screen (Alt+Enter toggles it)", "in a window",
     [](const OptionWord&, MachineOptions& o) -> Result {
       o.window.fullscreen = true;
       return std::nullopt;
     }},
    {"--scaling", "fit|integer",
     "`fit`: the picture fills the window in its shape; `integer`: the largest whole multiple "
     "of the picture's shape that fits, centred (in 4:3 the multiple applies to the screen at "
     "4:3, 320×240 in mode 13h and 640×480 in text mode, so columns are whole and rows 1.2× "
     "that; with `--aspect=square` every pixel is a square block), or fitted when not even 1× "
     "fits",
     "`fit`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.window.scaling =
           std::array{frontends::Scaling::kFit, frontends::Scaling::kInteger}.at(w.choice);
       return std::nullopt;
     }},
    {"--filter", "sharp|nearest",
     "how the window scales between whole multiples: `sharp` makes each pixel a block of the "
     "largest whole multiple that fits and interpolates the rest, so edges stay crisp and every "
     "row keeps the same weight (grabtext's shades show no moiré); `nearest` repeats some rows "
     "and columns more often than others; the same at a whole multiple",
     "`sharp`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.window.filter =
           std::array{frontends::Filter::kSharp, frontends::Filter::kNearest}.at(w.choice);
       return std::nullopt;
     }},
    {"--aspect", "4:3|square",
     "`4:3`: mode 13h's rows stretched 1.2× as on a VGA monitor; `square`: square pixels, "
     "320:200 (text mode 640:400)",
     "`4:3`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.window.aspect =
           std::array{frontends::Aspect::kFourByThree, frontends::Aspect::kSquare}.at(w.choice);
       return std::nullopt;
     }},
    {"--terminal-graphics", "auto|sixel|kitty|truecolor|256|16",
     "how the terminal front end draws mode 13h: sixel images, kitty graphics, or half blocks "
     "in 24-bit colour, the 256-colour greys or the 16 PC colours",
     "`auto`: asks the terminal",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.terminal_graphics = std::array{TerminalGraphics::kAuto,  TerminalGraphics::kSixel,
                                        TerminalGraphics::kKitty, TerminalGraphics::kTrueColour,
                                        TerminalGraphics::k256,   TerminalGraphics::kSixteen}
                                 .at(w.choice);
       return std::nullopt;
     }},
    {"--port-read-time", "DURATION",
     "how long each status read of a `timed:` port takes on the host's clock: a number with "
     "`ns`, `us`, `µs` or `ms`, from 100 ns to 1 ms (a PC's own port takes about 1 µs, through "
     "ppdev 1.5)",
     "`1.5us`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       const auto ns = ParseDurationNs(w.value, devices::kMinPortReadNs, devices::kMaxPortReadNs);
       if (!ns) return NotA(w.name, "a time from 100ns to 1ms, such as 1.5us", w.value);
       o.port_read_ns = *ns;
       return std::nullopt;
     }},
    {"--port-sampling", "sampled|direct",
     "how a port on real time (`parport:`, `ioport:`, `timed:`) is read: `sampled`, by a "
     "thread of its own as fast as the port goes, each machine read taking the sample at its "
     "time, so the programs see their 78 reads a line whatever the port's speed; `direct`, each "
     "machine read one port read",
     "`sampled`; `direct` with `--unpaced`",
     [](const OptionWord& w, MachineOptions& o) -> Result {
       o.port_sampling = std::array{PortSampling::kSampled, PortSampling::kDirect}.at(w.choice);
       return std::nullopt;
     }},
    {"--realtime", "",
     "read a port on real time at a real-time priority, with its samples locked in memory (the "
     "sampler; with `direct`, the machine's thread), where the user may: as root, or with an "
     "rtprio and memlock limit; where not, one line says what to change and the run goes on",
     "off", SetFlag<&MachineOptions::realtime>},
    {.name = "--help",
     .value = "",
     .help = "print the help, which ends with the program's keys, and exit 0 (`-h` only as the "
             "first argument)",
     .default_text = "",
     .apply = SetFlag<&MachineOptions::help>,
     .short_name = "-h"},
    {"--version", "", "print the version and exit 0", "", SetFlag<&MachineOptions::version>},
};

// The row that `name` (before any '=') names; nullptr for none.
const MachineOption* RowNamed(std::string_view name) {
  for (const MachineOption& row : kRows) {
    if (row.name.ends_with('N')) {
      const std::string_view stem = row.name.substr(0, row.name.size() - 1);
      if (name.size() == stem.size() + 1 && name.starts_with(stem) && name.back() >= '1' &&
          name.back() <= '0' + pc::kPrinterPorts)
        return &row;
    } else if (name == row.name) {
      return &row;
    }
  }
  return nullptr;
}

// "a, b or c" of a row's choices.
std::string ChoiceList(const MachineOption& row) {
  const auto choices = Choices(row);
  std::string list;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
    list += choices[i];
  }
  return list;
}

// Checks `arg`'s value against its row and applies it.
Result Apply(const MachineOption& row, const std::string& arg, MachineOptions& options) {
  const std::size_t equals = arg.find('=');
  OptionWord word{std::string_view(arg).substr(0, equals), {}};
  const bool has_value = equals != std::string::npos;
  if (has_value) word.value = std::string_view(arg).substr(equals + 1);
  const std::string name(word.name);
  if (row.value.empty() && has_value) return name + " takes no value";
  // An empty value is missing, but for a row that takes it, or one of choices (which says
  // what they are).
  const auto choices = Choices(row);
  if (!row.value.empty() &&
      (!has_value || (word.value.empty() && !row.empty_value && choices.empty()))) {
    return name + " needs a value: " + name + "=" + std::string(row.value);
  }
  if (!choices.empty()) {
    const auto it = std::find(choices.begin(), choices.end(), word.value);
    if (it == choices.end()) return NotA(word.name, ChoiceList(row), word.value);
    word.choice = static_cast<std::size_t>(it - choices.begin());
  }
  return row.apply(word, options);
}

// The options of ports on real time against the ports and the pacing.
Result CheckPortTiming(const MachineOptions& options,
                       const std::map<const MachineOption*, std::string>& given) {
  const bool timed =
      std::any_of(options.ports.begin(), options.ports.end(),
                  [](const std::string& port) { return port.starts_with("timed:"); });
  if (given.contains(RowNamed("--port-read-time")) && !timed) {
    return std::string("--port-read-time goes with a timed: port, such as --lpt1=timed:pattern");
  }
  if (options.unpaced && options.port_sampling == PortSampling::kSampled) {
    return std::string(
        "--port-sampling=sampled goes with a paced run: with --unpaced ports "
        "are read direct");
  }
  return std::nullopt;
}

// The line for a word after the program's first argument that names one of our options.
std::optional<std::string> LateOptionLine(const std::string& word, const std::string& first) {
  if (!word.starts_with("--") || RowNamed(word.substr(0, word.find('='))) == nullptr) {
    return std::nullopt;
  }
  return word + " after the port argument is the program's, not a machine option: write it " +
         "before " + first;
}

}  // namespace

std::span<const MachineOption> MachineOptionRows() {
  return kRows;
}

std::vector<std::string_view> Choices(const MachineOption& row) {
  std::vector<std::string_view> choices;
  if (row.value.find('|') == std::string_view::npos) return choices;
  std::string_view rest = row.value;
  for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos;
       rest.remove_prefix(bar + 1)) {
    choices.push_back(rest.substr(0, bar));
  }
  choices.push_back(rest);
  return choices;
}

std::variant<MachineOptions, std::string> ParseMachineOptions(
    const std::vector<std::string>& args) {
  MachineOptions options;
  std::map<const MachineOption*, std::string> given;  // each row given, as it was first
  std::size_t i = 0;
  bool separated = false;  // the program's arguments follow a lone "--"
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i == 0 && arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--") {
      ++i;
      separated = true;
      break;
    }
    if (!arg.starts_with("--")) break;
    const std::string name = arg.substr(0, arg.find('='));
    const MachineOption* row = RowNamed(name);
    if (row == nullptr) return "unknown option '" + name + "'";
    if (row->once && given.contains(row)) {
      return name + " is given twice, as '" + given[row] + "' and '" + arg + "': give it once";
    }
    given.emplace(row, arg);
    if (auto error = Apply(*row, arg, options)) return *error;
  }
  for (const auto& entry : given) {
    const std::string_view partner = entry.first->goes_with;
    if (!partner.empty() && !given.contains(RowNamed(partner))) {
      return std::string(entry.first->name) + " goes with " + std::string(partner);
    }
  }
  if (auto error = CheckPortTiming(options, given)) return *error;
  options.program_args.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  for (std::size_t word = 1; !separated && word < options.program_args.size(); ++word) {
    if (options.program_args[word] == "--") break;  // the user asked for the rest as it is
    if (auto line = LateOptionLine(options.program_args[word], options.program_args[0])) {
      options.late_options.push_back(*line);
    }
  }
  return options;
}

}  // namespace app
