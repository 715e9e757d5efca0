// Command-line edges, run as real processes: --memory counts KiB (the
// programs' six or five buffers of 30 001 bytes fit in just enough KiB and
// not in one less), its largest value is the one its message names, and an
// empty --keys= is a script of no keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/machine_options.h"
#include "digitiser/digitiser.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::RunProcess;

struct ProgramCase {
  std::string name;
  std::size_t buffers;  // memory blocks the program takes, of kBufferBytes each
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
  *out << c.name;
}

class MemoryOption : public testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    program_ = BuiltProgram(GetParam().name);
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }
  ProcessResult Run(const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {program_, "--display=none", "--unpaced", "--lpt1=none"};
    argv.insert(argv.end(), options.begin(), options.end());
    ProcessOptions in_dir;
    in_dir.work_dir = dir_.path().string();
    in_dir.deadline = std::chrono::seconds(60);
    return RunProcess(argv, in_dir);
  }
  // The KiB the program's buffers need, rounded up.
  static std::size_t NeededKib() {
    return (GetParam().buffers * digitiser::kBufferBytes + 1023) / 1024;
  }

  std::string program_;
  test_support::TempDir dir_;
};

TEST_P(MemoryOption, CountsKibTheNeededAmountRunsOneLessIsError203) {
  const std::string needed = std::to_string(NeededKib());
  const ProcessResult enough = Run({"--memory=" + needed, "--keys=Esc"});
  EXPECT_EQ(enough.exit_code, 0) << needed << " KiB: " << enough.err;

  const std::string short_by_one = std::to_string(NeededKib() - 1);
  const ProcessResult short_run = Run({"--memory=" + short_by_one, "--keys=Esc"});
  EXPECT_EQ(short_run.exit_code, 203) << short_by_one << " KiB: " << short_run.err;
  EXPECT_TRUE(short_run.err.starts_with("Runtime error 203 at ")) << short_run.err;
}

TEST_P(MemoryOption, TheLargestValueItsMessageAllowsIsAccepted) {
  const ProcessResult refused = Run({"--memory=lots"});
  ASSERT_EQ(refused.exit_code, 2);
  std::smatch range;
  ASSERT_TRUE(std::regex_search(refused.err, range, std::regex("from 0 to ([0-9]+)")))
      << refused.err;
  const std::string largest = range[1];
  EXPECT_EQ(largest, "1048576") << "1 GiB";
  const ProcessResult at_largest = Run({"--memory=" + largest, "--keys=Esc"});
  EXPECT_EQ(at_largest.exit_code, 0) << at_largest.err;
  const ProcessResult past_largest =
      Run({"--memory=" + std::to_string(std::stoull(largest) + 1), "--keys=Esc"});
  EXPECT_EQ(past_largest.exit_code, 2);
  EXPECT_NE(past_largest.err.find("--memory must be a number"), std::string::npos)
      << past_largest.err;
}

TEST_P(MemoryOption, AnEmptyKeyScriptIsAccepted) {
  // With no keys the program would run for ever; too little memory ends it at its start,
  // which it reaches only once the options were taken.
  const ProcessResult run = Run({"--keys=", "--memory=1"});
  EXPECT_EQ(run.exit_code, 203) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryOption,
                         testing::Values(ProgramCase{"grabvga", 6}, ProgramCase{"grabtext", 5}),
                         [](const auto& info) { return info.param.name; });

TEST(MachineOptionsEdges, EmptyKeysIsNoKeysAndTheLargestMemoryIsTaken) {
  auto parsed = app::ParseMachineOptions({"--keys=", "--memory=1048576"});
  ASSERT_TRUE(std::holds_alternative<app::MachineOptions>(parsed)) << std::get<std::string>(parsed);
  const app::MachineOptions& options = std::get<app::MachineOptions>(parsed);
  EXPECT_EQ(options.keys, "");
  EXPECT_EQ(options.memory_kib, 1048576u);
}

}  // namespace
