// The first capture of a run finds its sync: the simulated digitiser's first
// field begins just after machine time 0, so a program that captures at once
// does not start inside a vertical sync it cannot see the end of in time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digitiser/digitiser.h"
#include "grabtext/grabtext_program.h"
#include "grabvga/grabvga_program.h"
#include "tests/support/program_run.h"

namespace {

std::unique_ptr<devices::PortDevice> Pattern() {
  return test_support::Device("pattern");
}

TEST(FirstCapture, SucceedsOnAFreshMachine) {
  machine::MachineConfig config;
  config.paced = false;
  config.ports[0] = Pattern();
  machine::EmulatedPc machine(std::move(config));
  std::vector<bool> grabs;
  machine.Run([&](pc::Services& pc) {
    digitiser::VgaDigitiser d;
    digitiser::Init(d, pc);
    digitiser::Setup(d, pc, "1");
    for (int i = 0; i < 3; ++i) grabs.push_back(digitiser::Grab(d, pc));
  });
  EXPECT_EQ(grabs, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(machine.Stats().failed_captures, 0u);
}

// A console row a program shows after a good first capture, and why it reads so.
struct ExpectedRow {
  int row;
  const char* text;
  const char* why;
};

// A program and the rows it shows after its first capture (grabtext's screen is its picture).
struct FirstCaptureProgram {
  const char* name;
  void (*run)(pc::Services&);
  std::vector<ExpectedRow> rows;
};

void PrintTo(const FirstCaptureProgram& program, std::ostream* out) {
  *out << program.name;
}

class FirstCapture : public testing::TestWithParam<FirstCaptureProgram> {};

// Each program, stopped at the key test after its first capture.
TEST_P(FirstCapture, SucceedsAndShowsNoLostSync) {
  const FirstCaptureProgram& program = GetParam();
  test_support::ProgramRun run;
  run.ports[0] = Pattern();
  run.stop_after_idle_key_tests = 0;
  test_support::ProgramRunner runner(std::move(run), program.run);
  ASSERT_EQ(runner.exit_code(), machine::kStoppedExitCode);
  EXPECT_EQ(runner.machine().Stats().captures, 1u);
  EXPECT_EQ(runner.machine().Stats().failed_captures, 0u);
  for (const ExpectedRow& row : program.rows) {
    EXPECT_EQ(runner.ConsoleRow(row.row), row.text) << row.why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FirstCapture,
    testing::Values(FirstCaptureProgram{"grabvga",
                                        GrabVgaProgram,
                                        {{20, "X:140 Y:125", "the picture's size"},
                                         {22, "", "no Lost Sync"},
                                         {25, "Movie off", "written after a good capture only"}}},
                    FirstCaptureProgram{"grabtext", GrabTextProgram, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
