// What a run did with the programs' files, said at its end: the files it wrote (for the one
// at the keyboard) and every one it lost (always, for a script or a log to see too).
#pragma once

#include <string>
#include <vector>

#include "machine/emulated_pc.h"

namespace app {

struct RunFiles {
  std::vector<std::string> written;  // EmulatedPc::FileReport
  std::vector<std::string> lost;     // EmulatedPc::LossReport
};

RunFiles FilesOf(const machine::EmulatedPc& machine);

// The lost files' lines on standard error whether or not it is a terminal; the written
// files' lines only when it is one.
void ReportFiles(const std::string& program_name, const RunFiles& files);

}  // namespace app
