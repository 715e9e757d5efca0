#include "tests/support/reliability_runs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "devices/device_table.h"
#include "grabvga/grabvga_program.h"
#include "machine/emulated_pc.h"
#include "tests/support/program_run.h"

namespace reliability {

InProcessRun RunGrabVgaIn(const std::filesystem::path& work_dir, const std::string& keys) {
  fake::ProgramRun run;
  auto opened = devices::OpenDevice("pattern", {.paced = false});
  EXPECT_EQ(opened.error, "");
  run.ports[0] = std::move(opened.device);
  run.keys = keys;
  std::ostringstream messages;
  pc::EmulatedPc machine(fake::RunConfig(std::move(run), work_dir, &messages));
  InProcessRun result;
  result.exit_code = machine.Run(GrabVgaProgram);
  result.messages = messages.str();
  return result;
}

}  // namespace reliability
