// The machine options' rows written out: as --help, as the man pages' OPTIONS section, and
// the window's title.
#include <algorithm>
#include <cctype>

#include "app/machine_options.h"
#include "devices/device_table.h"

namespace app {
namespace {

constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpIndent = 22;  // where an option's text starts

// `text` without its backticks.
std::string Plain(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c != '`') plain += c;
  }
  return plain;
}

// The option as it is written on a command line, for --help: "--keys=SCRIPT".
std::string HelpSpelling(const MachineOption& row) {
  const std::string value = row.value.empty() ? "" : "=" + std::string(row.value);
  if (row.name.ends_with('N')) {
    const std::string stem(row.name.substr(0, row.name.size() - 1));
    return stem + "1" + value + " .. " + stem + std::to_string(pc::kPrinterPorts) + value;
  }
  const std::string spelling = std::string(row.name) + value;
  return row.short_name.empty() ? spelling : std::string(row.short_name) + ", " + spelling;
}

// Columns on a terminal: UTF-8's continuation bytes take none.
std::size_t Columns(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// `words` filled into lines of kHelpWidth, each but the first indented to kHelpIndent. No
// line but an option's own begins with a dash: the word before goes down with it.
void AppendWrapped(std::string& out, std::string line, const std::string& words) {
  std::size_t pos = 0;
  while (pos < words.size()) {
    std::size_t end = words.find(' ', pos);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(pos, end - pos);
    if (line.size() > kHelpIndent && Columns(line) + 1 + Columns(word) > kHelpWidth) {
      const std::size_t last = line.rfind(' ');
      if (word.starts_with('-') && last > kHelpIndent) {
        word = line.substr(last + 1) + " " + word;
        line.resize(last);
      }
      out += line + "\n";
      line.assign(kHelpIndent, ' ');
    } else if (line.size() > kHelpIndent) {
      line += ' ';
    }
    line += word;
    pos = end + 1;
  }
  out += line + "\n";
}

std::string HelpLines(const MachineOption& row) {
  std::string out;
  std::string line = "  " + HelpSpelling(row);
  if (line.size() + 2 > kHelpIndent) {
    out += line + "\n";
    line.clear();
  }
  line.resize(kHelpIndent, ' ');
  std::string text = Plain(row.help);
  if (!row.default_text.empty()) text += " (default: " + Plain(row.default_text) + ")";
  AppendWrapped(out, line, text);
  return out;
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

// `text` as roff: hyphens escaped, `code` in bold, the few non-ASCII characters named.
std::string Roff(std::string_view text) {
  std::string out;
  bool bold = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest[0] == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (rest[0] == '-' || rest[0] == '\\') {
      out += std::string("\\") + rest[0];
    } else if (rest.starts_with("×")) {
      out += "\\(mu";
      i += std::string_view("×").size() - 1;
    } else if (rest.starts_with("µ")) {
      out += "\\(*m";
      i += std::string_view("µ").size() - 1;
    } else if (rest.starts_with("…")) {
      out += "\\&...";
      i += std::string_view("…").size() - 1;
    } else {
      out += rest[0];
    }
  }
  return out;
}

// The option's tag in the man page: bold names, italic placeholders.
std::string RoffSpelling(const MachineOption& row, std::string_view name) {
  std::string tag = "\\fB" + Roff(name);
  if (row.value.empty()) return tag + "\\fR";
  const auto choices = Choices(row);
  if (choices.empty()) return tag + "=\\fI" + Roff(row.value) + "\\fR";
  tag += "=";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    tag += (i == 0 ? "" : "\\fR|\\fB") + Roff(choices[i]);
  }
  return tag + "\\fR";
}

std::string RoffEntry(const MachineOption& row) {
  std::string tag;
  if (row.name.ends_with('N')) {
    const std::string stem(row.name.substr(0, row.name.size() - 1));
    tag = RoffSpelling(row, stem + "1") + " ... " +
          RoffSpelling(row, stem + std::to_string(pc::kPrinterPorts));
  } else {
    tag = RoffSpelling(row, row.name);
    if (!row.short_name.empty()) tag = RoffSpelling(row, row.short_name) + ", " + tag;
  }
  std::string text = Roff(row.help);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  text += ".";
  if (!row.default_text.empty()) text += "\nDefault: " + Roff(row.default_text) + ".";
  return ".TP\n" + tag + "\n" + text + "\n";
}

}  // namespace

std::string MachineUsage(const std::string& program_name, std::string_view key_help) {
  std::string usage = "usage: " + program_name +
                      " [MACHINE OPTIONS] [PORT]\n"
                      "\n"
                      "PORT is the printer port the digitiser is on, 1 to 4 (default 1).\n"
                      "\n"
                      "Machine options:\n";
  for (const MachineOption& row : MachineOptionRows()) usage += HelpLines(row);
  usage += "\n" + DeviceLines() +
           "\n"
           "Arguments after the machine options (or after --) belong to the program.\n";
  if (!key_help.empty()) {
    usage += "\nKeys: " + std::string(key_help) +
             "\nIn a terminal, Ctrl+Z suspends the program (fg resumes it); in a window and "
             "in --keys it is a key.\n"
             "In the window: Alt+Enter full screen · Ctrl+F5 screenshot, saved as\n" +
             program_name + "-YYYYMMDD-HHMMSS.png in the current directory\n";
  }
  return usage;
}

std::string MachineOptionsRoff() {
  std::string roff;
  for (const MachineOption& row : MachineOptionRows()) roff += RoffEntry(row);
  return roff;
}

std::string WindowTitle(const std::string& program_name, std::string_view key_help) {
  return key_help.empty() ? program_name : program_name + " — " + std::string(key_help);
}

}  // namespace app
