// The command line of both programs: machine options, then the program's own
// arguments. Builds the emulated PC they ask for and runs the program on it.
#pragma once

#include "pc/pc_services.h"

namespace pc {

using ProgramEntry = void (*)(Services&);

// Gives the process exit code: the program's own, or 2 for a bad command line, a device
// that cannot be opened or a save of the key script that failed.
int MachineMain(int argc, char** argv, const char* program_name, ProgramEntry program);

}  // namespace pc
