#include "tests/support/reliability_runs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "machine/emulated_pc.h"
#include "tests/support/program_run.h"

namespace test_support {

InProcessRun RunGrabVgaIn(const std::filesystem::path& work_dir, const std::string& keys,
                          bool keep_earlier) {
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("pattern");
  run.keys = keys;
  std::ostringstream messages;
  machine::MachineConfig config = test_support::RunConfig(std::move(run), work_dir, &messages);
  config.keep_earlier_files = keep_earlier;
  config.describe_file = grabvga::DescribeMovieFile;
  machine::EmulatedPc machine(std::move(config));
  InProcessRun result;
  result.exit_code = machine.Run(GrabVgaProgram);
  // The lines the run ends with, as grabvga writes them once the screen is back.
  for (const std::string& line : machine.LossReport()) messages << "test: " << line << "\n";
  result.messages = messages.str();
  return result;
}

}  // namespace test_support
