// The command line of grabmovie: grabmovie COMMAND [OPTIONS] FILE..., options
// anywhere before a lone "--", each --NAME or --NAME=VALUE.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grabmovie/file_ops.h"
#include "grabmovie/tool_io.h"

namespace grabmovie {

struct OptionRule {
  std::string_view name;   // with its dashes: "--json"
  std::string_view value;  // what its value stands for ("N"); empty for an option without one
};

// The options given and the other arguments, in order.
struct Invocation {
  std::map<std::string, std::string, std::less<>> options;
  std::vector<std::string> operands;

  bool Has(std::string_view name) const { return options.find(name) != options.end(); }
  // The option's value; nullopt when it was not given.
  std::optional<std::string> Value(std::string_view name) const;
};

struct Command {
  std::string_view name;
  std::string_view usage;  // "info [--json] FILE..."
  std::string_view help;   // the rest of its --help text
  std::vector<OptionRule> options;
  std::size_t min_operands;
  std::size_t max_operands;
  int (*run)(const Invocation& invocation, ToolIo& io);
};

// Parses the arguments after the command name; on error gives the one-line reason.
std::variant<Invocation, std::string> ParseInvocation(const Command& command,
                                                      const std::vector<std::string>& args);

// A whole number from `min` to `max`, all of `text`; nullopt otherwise.
std::optional<unsigned long long> ParseCount(std::string_view text, unsigned long long min,
                                             unsigned long long max);

// --backup=numbered (the default) or --backup=none; nullopt with `error` set otherwise.
std::optional<Backup> BackupOption(const Invocation& invocation, std::string& error);

}  // namespace grabmovie
