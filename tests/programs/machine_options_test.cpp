// The machine options in front of a program's own arguments.
#include <gtest/gtest.h>

#include <fstream>

#include "app/machine_options.h"
#include "devices/device_table.h"

namespace app {

using frontends::Aspect;
using frontends::Filter;
using frontends::PixelSize;
using frontends::Scaling;
using frontends::TerminalGraphics;
using frontends::WindowOptions;

namespace {

// Feeds argument lists to ParseMachineOptions, which returns either a MachineOptions or an error
// text, and checks the fields, the error wording, the help and the README's options table. Parse
// is the route for lists that should succeed: on an error text it records a failure, and the
// std::get after it throws std::bad_variant_access, which ends the test unless the caller catches
// it. The malformed cases call ParseMachineOptions directly, since there the text is the result
// wanted. Tests that walk MachineOptionRows or DeviceKinds take their expectations from the
// program's own tables.
MachineOptions Parse(const std::vector<std::string>& args) {
  auto parsed = ParseMachineOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
  return std::get<MachineOptions>(parsed);
}

TEST(MachineOptions, DefaultsAndProgramArguments) {
  const MachineOptions none = Parse({});
  EXPECT_EQ(none.ports[0], "pattern");
  EXPECT_EQ(none.ports[3], "absent");
  EXPECT_EQ(none.display, Display::kAuto);
  EXPECT_FALSE(none.unpaced);
  EXPECT_EQ(none.backup, Backup::kNumbered);
  EXPECT_TRUE(none.program_args.empty());

  // The first argument without "--" and everything after it belong to the program.
  EXPECT_EQ(Parse({"--lpt2=pattern", "2"}).program_args, (std::vector<std::string>{"2"}));
  EXPECT_EQ(Parse({"3", "--unpaced"}).program_args, (std::vector<std::string>{"3", "--unpaced"}));
  // The lone "--" that ends the machine options is itself dropped. It lets a program be given an
  // argument such as --x, which would otherwise be refused as an unknown option.
  EXPECT_EQ(Parse({"--unpaced", "--", "--x"}).program_args, (std::vector<std::string>{"--x"}));
  EXPECT_EQ(Parse({"-x"}).program_args, (std::vector<std::string>{"-x"}));
  // -h asks for the help only as the first argument; later it is the program's.
  EXPECT_TRUE(Parse({"-h"}).help);
  const MachineOptions later = Parse({"--unpaced", "-h"});
  EXPECT_FALSE(later.help);
  EXPECT_EQ(later.program_args, (std::vector<std::string>{"-h"}));
}

TEST(MachineOptions, EveryOption) {
  // One list can carry all of these because --json comes with the --probe it needs and
  // --record-stream-limit with --record-stream. --help sets a flag and does not stop the parse, so
  // the --version behind it is still seen.
  const MachineOptions o =
      Parse({"--lpt1=none", "--lpt4=stream:a b", "--display=none", "--keys=M ~5 Esc", "--unpaced",
             "--memory=100", "--trace-ports=t.txt", "--stats", "--backup=none", "--probe", "--json",
             "--record-stream=r.bin", "--record-stream-limit=64M", "--help", "--version"});
  EXPECT_EQ(o.ports[0], "none");
  EXPECT_EQ(o.ports[3], "stream:a b");
  EXPECT_EQ(o.display, Display::kNone);
  EXPECT_EQ(o.keys, "M ~5 Esc");
  EXPECT_TRUE(o.unpaced);
  EXPECT_EQ(o.memory_kib, 100u);
  EXPECT_EQ(o.trace_path, "t.txt");
  EXPECT_TRUE(o.stats && o.probe && o.json && o.help && o.version);
  EXPECT_EQ(o.backup, Backup::kNone);
  EXPECT_EQ(Parse({"--backup=numbered"}).backup, Backup::kNumbered);
  EXPECT_EQ(o.record_stream, "r.bin");
  // The suffixes are powers of 1024: 64M is 64 * 2^20 = 67108864 bytes and 2K is 2048. A number
  // with no suffix counts bytes.
  EXPECT_EQ(o.record_stream_limit, 64u << 20);
  EXPECT_EQ(Parse({"--record-stream=r", "--record-stream-limit=5"}).record_stream_limit, 5u);
  EXPECT_EQ(Parse({"--record-stream=r", "--record-stream-limit=2K"}).record_stream_limit, 2048u);
  EXPECT_EQ(Parse({"--record-stream=r", "--record-stream-limit=1G"}).record_stream_limit, 1u << 30);
  EXPECT_EQ(Parse({"--display=window"}).display, Display::kWindow);
  EXPECT_EQ(Parse({"--display=terminal"}).display, Display::kTerminal);
  EXPECT_EQ(Parse({}).terminal_graphics, TerminalGraphics::kAuto);
  // The first entry has to name std::pair, because it fixes the element type of the list; the bare
  // braces after it are then converted to that type.
  for (const auto& [value, graphics] : {std::pair{"auto", TerminalGraphics::kAuto},
                                        {"sixel", TerminalGraphics::kSixel},
                                        {"kitty", TerminalGraphics::kKitty},
                                        {"truecolor", TerminalGraphics::kTrueColour},
                                        {"256", TerminalGraphics::k256},
                                        {"16", TerminalGraphics::kSixteen}}) {
    EXPECT_EQ(Parse({std::string("--terminal-graphics=") + value}).terminal_graphics, graphics)
        << value;
  }
}

// A row's choices are its value's words, and each must have a meaning: a choice added to
// the words alone would be taken here and fail.
TEST(MachineOptions, EveryChoiceOfEveryRowIsTaken) {
  for (const MachineOption& row : MachineOptionRows()) {
    for (const std::string_view choice : Choices(row)) {
      SCOPED_TRACE(std::string(row.name) + "=" + std::string(choice));
      std::vector<std::string> args = {std::string(row.name) + "=" + std::string(choice)};
      // Parse throws when a choice is refused. EXPECT_NO_THROW catches that here, so the loop goes
      // on and the remaining choices are tried too.
      EXPECT_NO_THROW(Parse(args));
    }
  }
}

TEST(MachineOptions, WindowOptions) {
  const WindowOptions defaults = Parse({}).window;
  EXPECT_FALSE(defaults.size);
  EXPECT_FALSE(defaults.fullscreen);
  EXPECT_EQ(defaults.scaling, Scaling::kFit);
  EXPECT_EQ(defaults.aspect, Aspect::kFourByThree);
  EXPECT_EQ(defaults.filter, Filter::kSharp);
  const WindowOptions o =
      Parse({"--window=1920x1080", "--fullscreen", "--scaling=integer", "--aspect=square"}).window;
  EXPECT_EQ(o.size, (PixelSize{1920, 1080}));
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.scaling, Scaling::kInteger);
  EXPECT_EQ(o.aspect, Aspect::kSquare);
  EXPECT_EQ(Parse({"--window=320x200"}).window.size, (PixelSize{320, 200}));
  EXPECT_EQ(Parse({"--window=16384x16384"}).window.size, (PixelSize{16384, 16384}));
  // A repeated --aspect or --filter is no error: the last one wins. --keys differs and is refused
  // when it is given twice.
  EXPECT_EQ(Parse({"--aspect=square", "--aspect=4:3"}).window.aspect, Aspect::kFourByThree);
  EXPECT_EQ(Parse({"--scaling=fit"}).window.scaling, Scaling::kFit);
  EXPECT_EQ(Parse({"--filter=nearest"}).window.filter, Filter::kNearest);
  EXPECT_EQ(Parse({"--filter=nearest", "--filter=sharp"}).window.filter, Filter::kSharp);
}

TEST(MachineOptions, MalformedOptionsSayWhatIsWrong) {
  // The whole error text is compared, so a change of wording in the parser must be made here as
  // well. Some options are refused for their company and not their value: --json without --probe,
  // or --port-sampling=sampled with --unpaced. In 99999999999G the digits fit in 64 bits, but
  // their product with 2^30, about 1.07 * 10^20, does not.
  std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--lpt5=pattern"}, "unknown option '--lpt5'"},
      {{"--lpt1"}, "--lpt1 needs a value: --lpt1=DEVICE"},
      {{"--lpt1="}, "--lpt1 needs a value: --lpt1=DEVICE"},
      {{"--display=tv"}, "--display must be window, terminal or none, not 'tv'"},
      {{"--memory=lots"}, "--memory must be a number of KiB from 0 to 1048576, not 'lots'"},
      {{"--memory=-1"}, "--memory must be a number of KiB from 0 to 1048576, not '-1'"},
      {{"--memory=99999999999"},
       "--memory must be a number of KiB from 0 to 1048576, not '99999999999'"},
      {{"--unpaced=yes"}, "--unpaced takes no value"},
      {{"--trace-ports"}, "--trace-ports needs a value: --trace-ports=PATH"},
      {{"--keys"}, "--keys needs a value: --keys=SCRIPT"},
      {{"--backup=simple"}, "--backup must be numbered or none, not 'simple'"},
      {{"--json"}, "--json goes with --probe"},
      {{"--probe=2"}, "--probe takes no value"},
      {{"--record-stream"}, "--record-stream needs a value: --record-stream=PATH"},
      {{"--record-stream-limit=5"}, "--record-stream-limit goes with --record-stream"},
      {{"--record-stream=r", "--record-stream-limit=5X"},
       "--record-stream-limit must be a number of bytes, such as 1000000 or 64M, not '5X'"},
      {{"--record-stream=r", "--record-stream-limit=99999999999G"},
       "--record-stream-limit must be a number of bytes, such as 1000000 or 64M, not "
       "'99999999999G'"},
      {{"--window"}, "--window needs a value: --window=WIDTHxHEIGHT"},
      {{"--fullscreen=yes"}, "--fullscreen takes no value"},
      {{"--scaling=sharp"}, "--scaling must be fit or integer, not 'sharp'"},
      {{"--aspect=16:9"}, "--aspect must be 4:3 or square, not '16:9'"},
      {{"--filter=linear"}, "--filter must be sharp or nearest, not 'linear'"},
      {{"--terminal-graphics=8"},
       "--terminal-graphics must be auto, sixel, kitty, truecolor, 256 or 16, not '8'"},
      {{"--display"}, "--display needs a value: --display=window|terminal|none"},
      {{"--keys=Esc", "--unpaced", "--keys="},
       "--keys is given twice, as '--keys=Esc' and '--keys=': give it once"},
      {{"--port-read-time=1us"},
       "--port-read-time goes with a timed: port, such as --lpt1=timed:pattern"},
      {{"--lpt2=parport:/dev/parport0", "--port-read-time=1us"},
       "--port-read-time goes with a timed: port, such as --lpt1=timed:pattern"},
      {{"--unpaced", "--port-sampling=sampled"},
       "--port-sampling=sampled goes with a paced run: with --unpaced ports are read direct"},
      {{"--port-sampling=both"}, "--port-sampling must be sampled or direct, not 'both'"},
      {{"--realtime=yes"}, "--realtime takes no value"},
  };
  for (const std::string bad : {"1.5", "99ns", "1.1ms", "5s", "us", "-1us", "1,5us", "0x10us",
                                "1e3ns", " 1us"}) {
    // The timed: port in front leaves the time as the one thing wrong. Without it the list would
    // have two faults, and the answer could be the text about the missing timed: port.
    cases.push_back({{"--lpt1=timed:pattern", "--port-read-time=" + bad},
                     "--port-read-time must be a time from 100ns to 1ms, such as 1.5us, not '" +
                         bad + "'"});
  }
  // Both sides must be plain digits around a small x, so a sign or a capital X is refused. 319x200
  // and 320x199 are one below a minimum, and 16385x720 is one above the maximum.
  for (const std::string bad : {"960", "960x", "x720", "960x720x", "960X720", "-960x720", "319x200",
                                "320x199", "16385x720", "99999999999x720", "+960x720"}) {
    cases.push_back({{"--window=" + bad},
                     "--window must be WIDTHxHEIGHT from 320x200 to 16384x16384, such as "
                     "960x720, not '" +
                         bad + "'"});
  }
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[0]);
    auto parsed = ParseMachineOptions(args);
    // This must come before std::get, which throws if the list was accepted. It ends the whole
    // test, whereas a wrong text fails the EXPECT below and the loop goes on.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), message);
  }
}

TEST(MachineOptions, PortsOnRealTime) {
  const MachineOptions none = Parse({});
  EXPECT_EQ(none.port_read_ns, 1'500);
  EXPECT_FALSE(none.port_sampling);
  EXPECT_FALSE(none.realtime);
  struct Case {
    std::string value;
    std::int64_t ns;
  };
  // Times are held as whole nanoseconds: 0.82us is 0.82 * 1000 = 820, and 250.4ns loses its
  // fraction and becomes 250. 100ns and 1ms are the ends of the range and are themselves accepted.
  for (const Case& c : {Case{"1.5us", 1'500}, Case{"1.5µs", 1'500}, Case{"100ns", 100},
                        Case{"1ms", 1'000'000}, Case{"0.82us", 820}, Case{"250.4ns", 250}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Parse({"--lpt3=timed:pattern", "--port-read-time=" + c.value}).port_read_ns, c.ns);
  }
  const MachineOptions direct =
      Parse({"--unpaced", "--port-sampling=direct", "--realtime", "--lpt1=ioport:0x378"});
  EXPECT_EQ(direct.port_sampling, PortSampling::kDirect);
  EXPECT_TRUE(direct.realtime);
}

// A word after the program's first argument stays the program's; one that names a machine
// option gets a line saying where to write it, but not after a lone "--".
TEST(MachineOptions, OptionsAfterTheProgramsFirstArgumentAreNamed) {
  const auto line = [](const std::string& word, const std::string& first) {
    return word + " after the port argument is the program's, not a machine option: write it " +
           "before " + first;
  };
  // A word is recognised by its option name alone, so --lpt4 without a value and --display=tv are
  // reported although neither would be accepted in front. --lpt0 and --lpt5 name no port, --helper
  // merely begins like --help, and lpt2=x lacks the dashes, so these give no line. A lone "--"
  // silences the words behind it, whether it stands before or after the program's first argument.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"2", "--lpt2=pattern"}, {line("--lpt2=pattern", "2")}},
      {{"--unpaced", "x", "--fullscreen", "--lpt4", "--display=tv"},
       {line("--fullscreen", "x"), line("--lpt4", "x"), line("--display=tv", "x")}},
      {{"2", "--lpt0=a", "--lpt5=a", "--nope", "-h", "--helper", "lpt2=x", "--"}, {}},
      {{"2", "--", "--lpt2=pattern"}, {}},
      {{"--", "2", "--lpt2=pattern"}, {}},
      {{"2"}, {}},
  };
  for (const auto& [args, lines] : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const MachineOptions options = Parse(args);
    EXPECT_EQ(options.late_options, lines);
    // A "--" behind the program's first argument is kept, unlike the one that ends the machine
    // options: the third list must still end in it.
    EXPECT_EQ(options.program_args.back(), args.back()) << "the words stay the program's";
  }
}

TEST(MachineUsage, NamesTheProgramsKeysInTheHelpAndTheWindowTitle) {
  constexpr std::string_view kKeys = "S freeze · Esc quit";
  EXPECT_EQ(WindowTitle("grabvga", kKeys), "grabvga — S freeze · Esc quit");
  EXPECT_EQ(WindowTitle("other", ""), "other");
  const std::string usage = MachineUsage("grabvga", kKeys);
  EXPECT_NE(usage.find("\nKeys: S freeze · Esc quit\n"), std::string::npos) << usage;
  // Only a terminal keeps Ctrl+Z for itself; the help says where it is a key.
  EXPECT_NE(usage.find("In a terminal, Ctrl+Z suspends"), std::string::npos) << usage;
  EXPECT_EQ(MachineUsage("other").find("Keys:"), std::string::npos);
}

TEST(MachineUsage, ListsEachDeviceKindOnALineOfItsOwnInTheTablesOrder) {
  const std::string usage = MachineUsage("grabvga");
  EXPECT_TRUE(usage.starts_with("usage: grabvga [MACHINE OPTIONS] [PORT]\n")) << usage;
  EXPECT_NE(usage.find("\nDevices (port 1: pattern; ports 2 to 4: absent):\n"), std::string::npos)
      << usage;
  // The order is checked by positions that rise from kind to kind. Starting at 0 works because the
  // usage line comes before the devices.
  std::size_t previous = 0;
  for (const devices::DeviceKind& kind : devices::DeviceKinds()) {
    const std::string usage_text = devices::DeviceUsage(kind);
    // The newline and two spaces tie the match to the start of a line, and the space at the end
    // keeps a short usage text from matching the beginning of a longer one.
    const std::size_t at = usage.find("\n  " + usage_text + " ");
    // The test has to end here on npos: at + 1 would wrap to 0, and substr(npos) would throw.
    ASSERT_NE(at, std::string::npos) << usage_text;
    EXPECT_GT(at, previous) << usage_text;
    const std::size_t end = usage.find('\n', at + 1);
    EXPECT_TRUE(usage.substr(at, end - at).ends_with(" " + std::string(kind.help))) << usage_text;
    previous = at;
  }
}

// The README's options table is written by hand: each of its rows is an option's row as
// the parser has it (its spelling, what it does, its default), in the same order.
TEST(MachineOptionRows, AreTheReadmesOptionsTable) {
  std::ifstream readme(std::string(GRAB_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme);
  std::vector<std::string> table;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    // Each "## " heading decides anew, so the section runs to the next heading of that level. A
    // "### " heading does not match and leaves the section open.
    if (line.starts_with("## ")) inside = line == "## Machine options";
    if (inside && line.starts_with("| `-")) table.push_back(line);
  }
  std::vector<std::string> rows;
  for (const MachineOption& row : MachineOptionRows()) {
    std::string value = row.value.empty() ? "" : "=" + std::string(row.value);
    // A bar inside a Markdown table cell must be written \|. In "=window|terminal|none" the first
    // bar is at 7; the backslash goes in there, the bar moves to 8, and the search resumes at 9.
    // With a smaller step the same bar would be found again without end.
    for (std::size_t bar = 0; (bar = value.find('|', bar)) != std::string::npos; bar += 2) {
      value.insert(bar, "\\");
    }
    std::string spelling = "`" + std::string(row.name) + value + "`";
    // This row stands for four options, and the README shows the first and the last of them. The
    // value is used twice, so its bars must be escaped before this.
    if (row.name == "--lptN") spelling = "`--lpt1" + value + "` … `--lpt4" + value + "`";
    if (!row.short_name.empty()) spelling = "`" + std::string(row.short_name) + "`, " + spelling;
    const std::string default_text =
        row.default_text.empty() ? "" : " " + std::string(row.default_text);
    rows.push_back("| " + spelling + " | " + std::string(row.help) + " |" + default_text + " |");
  }
  // Running to the longer of the two lists makes a missing or extra row show up as "(none)"
  // against the other side's row.
  for (std::size_t i = 0; i < std::max(rows.size(), table.size()); ++i) {
    EXPECT_EQ(i < table.size() ? table[i] : "(none)", i < rows.size() ? rows[i] : "(none)")
        << "README row " << i + 1;
  }
}

}  // namespace
}  // namespace app
