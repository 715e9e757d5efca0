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
  pc::MachineConfig config;
  config.paced = false;
  config.ports[0] = Pattern();
  pc::EmulatedPc machine(std::move(config));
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

// Both programs, stopped at the key test after their first capture.
TEST(FirstCapture, GrabVgaShowsNoLostSyncAfterItsFirstCapture) {
  test_support::ProgramRun run;
  run.ports[0] = Pattern();
  run.stop_after_idle_key_tests = 0;
  test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
  ASSERT_EQ(runner.exit_code(), pc::kStoppedExitCode);
  EXPECT_EQ(runner.machine().Stats().captures, 1u);
  EXPECT_EQ(runner.machine().Stats().failed_captures, 0u);
  EXPECT_EQ(runner.ConsoleRow(20), "X:140 Y:125");
  EXPECT_EQ(runner.ConsoleRow(22), "") << "no Lost Sync";
  EXPECT_EQ(runner.ConsoleRow(25), "Movie off") << "written after a good capture only";
}

TEST(FirstCapture, GrabTextFirstCaptureSucceeds) {
  test_support::ProgramRun run;
  run.ports[0] = Pattern();
  run.stop_after_idle_key_tests = 0;
  test_support::ProgramRunner runner(std::move(run), GrabTextProgram);
  ASSERT_EQ(runner.exit_code(), pc::kStoppedExitCode);
  EXPECT_EQ(runner.machine().Stats().captures, 1u);
  EXPECT_EQ(runner.machine().Stats().failed_captures, 0u);
}

}  // namespace
