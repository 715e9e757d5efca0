#include "grabmovie/command_line.h"

#include <algorithm>
#include <charconv>

namespace grabmovie {

std::optional<std::string> Invocation::Value(std::string_view name) const {
  const auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

std::variant<Invocation, std::string> ParseInvocation(const Command& command,
                                                      const std::vector<std::string>& args) {
  Invocation invocation;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || !arg.starts_with("--")) {
      invocation.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const auto rule = std::find_if(command.options.begin(), command.options.end(),
                                   [&](const OptionRule& o) { return o.name == name; });
    if (rule == command.options.end()) return "unknown option '" + name + "'";
    if (rule->value.empty() && equals != std::string::npos) return name + " takes no value";
    if (!rule->value.empty() && (equals == std::string::npos || equals + 1 == arg.size())) {
      return name + " needs a value: " + name + "=" + std::string(rule->value);
    }
    invocation.options[name] = equals == std::string::npos ? "" : arg.substr(equals + 1);
  }
  const std::size_t count = invocation.operands.size();
  if (count < command.min_operands) return "too few arguments";
  if (count > command.max_operands) return "too many arguments";
  return invocation;
}

std::optional<unsigned long long> ParseCount(std::string_view text, unsigned long long min,
                                             unsigned long long max) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min ||
      value > max)
    return std::nullopt;
  return value;
}

std::optional<Backup> BackupOption(const Invocation& invocation, std::string& error) {
  const auto value = invocation.Value("--backup");
  if (!value || *value == "numbered") return Backup::kNumbered;
  if (*value == "none") return Backup::kNone;
  error = "--backup must be numbered or none, not '" + *value + "'";
  return std::nullopt;
}

}  // namespace grabmovie
