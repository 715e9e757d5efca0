// The edge between the keys that end the programs and the keys that are
// commands: every character code below 32 ends grabvga and grabtext, Space
// (32) and the printable keys do not. The key script types the control
// characters after Ctrl+Z (28 to 31) by name, and '~' as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grabtext/grabtext_program.h"
#include "grabvga/grabvga_program.h"
#include "machine/emulated_pc.h"
#include "machine/key_script.h"
#include "tests/support/program_run.h"

namespace {

using test_support::ProgramRun;
using test_support::ProgramRunner;

using test_support::Device;

TEST(KeyScriptControlKeys, CodesAfterCtrlZParseTypeAndReadBackByName) {
  struct Case {
    const char* name;
    std::uint8_t code;
  };
  const Case cases[] = {
      {"Ctrl+\\", 28}, {"Ctrl+]", 29}, {"Ctrl+^", 30}, {"Ctrl+_", 31}, {"~", '~'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const machine::KeyScript script = test_support::Keys(c.name);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].kind, machine::KeyToken::Kind::kKey);
    EXPECT_EQ(script[0].key, pc::Key::Char(c.code));
    EXPECT_EQ(machine::KeyTokenName(script[0]), c.name);

    // Typed on a machine, the program reads the character code alone.
    machine::MachineConfig config;
    config.paced = false;
    config.stop_after_idle_key_tests = 100;
    config.keys = script;
    machine::EmulatedPc machine(std::move(config));
    std::vector<int> read;
    machine.Run([&](pc::Services& s) {
      for (;;) {
        if (s.KeyPressed()) read.push_back(s.ReadKey());
      }
    });
    EXPECT_EQ(read, std::vector<int>{c.code});
  }
  // The same names in lower case, as the other key names.
  EXPECT_EQ(test_support::Keys("ctrl+_")[0].key, pc::Key::Char(31));
}

struct EndKeyCase {
  const char* key;
  bool ends;
};

// Both programs share the edge: below 32 ends, 32 and up goes on.
const EndKeyCase kEndKeyCases[] = {
    {"Ctrl+Z", true}, {"Esc", true},    {"Ctrl+\\", true}, {"Ctrl+]", true}, {"Ctrl+^", true},
    {"Ctrl+_", true}, {"Space", false}, {"!", false},      {"~", false},
};

// A program, and the video mode it shows while it runs and leaves when it ends.
struct EndKeysProgram {
  const char* name;
  void (*run)(pc::Services&);
  std::uint8_t running_mode;
  std::uint8_t ended_mode;
};

void PrintTo(const EndKeysProgram& program, std::ostream* out) {
  *out << program.name;
}

class EndKeys : public testing::TestWithParam<EndKeysProgram> {};

TEST_P(EndKeys, EndsOnEveryCodeBelow32AndOnNoPrintableKey) {
  const EndKeysProgram& program = GetParam();
  for (const EndKeyCase& c : kEndKeyCases) {
    SCOPED_TRACE(c.key);
    ProgramRun run;
    run.ports[0] = Device("none");
    run.keys = std::string("~2 ") + c.key;
    run.stop_after_idle_key_tests = 5;
    ProgramRunner runner(std::move(run), program.run);
    if (c.ends) {
      EXPECT_EQ(runner.exit_code(), 0);
      EXPECT_EQ(runner.machine().Stats().key_tests, 3u) << "ends in the cycle that reads the key";
      EXPECT_EQ(runner.machine().CurrentVideoMode(), program.ended_mode) << "the mode is put back";
    } else {
      EXPECT_EQ(runner.exit_code(), machine::kStoppedExitCode);
      EXPECT_EQ(runner.machine().CurrentVideoMode(), program.running_mode);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EndKeys,
    testing::Values(EndKeysProgram{"grabvga", GrabVgaProgram, pc::kMode13h, pc::kModeText80},
                    EndKeysProgram{"grabtext", GrabTextProgram, pc::kModeText80, pc::kModeText80}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
