// The man pages against the programs' own --help: every option one of them defines, the
// other defines too, so that an option added to the command line cannot go undocumented.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using Options = std::set<std::string>;

// Options grabvga(1) and grabtext(1) describe that other work brings to the command line.
// Once one is in --help, this test says so: drop it from here.
const Options kNotYetInHelp = {};

void AddOptions(const std::string& line, Options& options) {
  static const std::regex option(R"((^|[^-\w])(--?[a-z][a-z0-9-]*[a-z0-9]|-h\b))");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[2]);
  }
}

// The options a --help text defines: those on its usage line and those that begin a line.
Options HelpOptions(const std::string& help) {
  Options options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find_first_not_of(' ');
    if (line.starts_with("Usage:") || line.starts_with("usage:") ||
        (first != std::string::npos && line[first] == '-')) {
      AddOptions(line, options);
    }
  }
  return options;
}

// The page's source as plain text: roff's escaped hyphens and font changes undone.
std::vector<std::string> PageLines(const std::string& page) {
  std::ifstream in(fs::path(GRAB_BINARY_DIR) / "man" / page);
  EXPECT_TRUE(in) << page << " is not in the build tree's man/";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    lines.push_back(line);
  }
  return lines;
}

// The options a page defines in `section` (".SH NAME") or, with `subsection`, in its
// ".SS" whose title starts so: the tags of its .TP entries.
Options PageOptions(const std::vector<std::string>& lines, const std::string& section,
                    const std::string& subsection = "") {
  Options options;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH ")) inside = line == ".SH " + section && subsection.empty();
    if (line.starts_with(".SS ") && !subsection.empty()) {
      inside = line.starts_with(".SS " + subsection + " ") || line == ".SS " + subsection;
    }
    if (inside && line == ".TP" && i + 1 < lines.size()) AddOptions(lines[i + 1], options);
  }
  return options;
}

std::string Help(const std::vector<std::string>& argv) {
  const auto result = test_support::RunProcess(argv);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

void ExpectSameOptions(const Options& page, const Options& help, const std::string& where,
                       const Options& not_yet_in_help = {}) {
  for (const std::string& option : help) {
    EXPECT_TRUE(page.contains(option)) << where << ": the page lacks " << option;
  }
  for (const std::string& option : page) {
    if (help.contains(option)) {
      EXPECT_FALSE(not_yet_in_help.contains(option))
          << where << ": " << option << " is in --help now; drop it from kNotYetInHelp";
    } else {
      EXPECT_TRUE(not_yet_in_help.contains(option))
          << where << ": --help lacks " << option << " (or drop it from the page)";
    }
  }
}

class MachinePage : public ::testing::TestWithParam<std::string> {};

TEST_P(MachinePage, DefinesTheOptionsThatHelpDoes) {
  const std::string program = test_support::BuiltProgram(GetParam());
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  const Options help = HelpOptions(Help({program, "--help"}));
  ASSERT_TRUE(help.contains("--lpt1") && help.contains("--display")) << "help not understood";
  ExpectSameOptions(PageOptions(PageLines(GetParam() + ".1"), "OPTIONS"), help, GetParam(),
                    kNotYetInHelp);
}

INSTANTIATE_TEST_SUITE_P(Programs, MachinePage, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

TEST(GrabmoviePage, DefinesEachCommandsOptionsAsItsHelpDoes) {
  const std::string program = test_support::BuiltProgram("grabmovie");
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  const auto lines = PageLines("grabmovie.1");
  for (const std::string command : {"info", "check", "repair", "export", "import"}) {
    const Options page = PageOptions(lines, "COMMANDS", command);
    const Options help = HelpOptions(Help({program, command, "--help"}));
    ExpectSameOptions(page, help, "grabmovie " + command);
  }
  const std::string usage = Help({program, "--help"});
  for (const std::string command : {"info", "check", "repair", "export", "import"}) {
    EXPECT_NE(usage.find("grabmovie " + command), std::string::npos) << command;
  }
}

}  // namespace
