#include "app/run_files.h"

#include <unistd.h>

#include <iostream>

#include "render/printable.h"

namespace app {

RunFiles FilesOf(const machine::EmulatedPc& machine) {
  return {machine.FileReport(), machine.LossReport()};
}

void ReportFiles(const std::string& program_name, const RunFiles& files) {
  if (::isatty(STDERR_FILENO)) {
    for (const std::string& line : files.written) {
      std::cerr << program_name << ": " << render::Printable(line) << "\n";
    }
  }
  for (const std::string& line : files.lost) {
    std::cerr << program_name << ": " << render::Printable(line) << "\n";
  }
}

}  // namespace app
