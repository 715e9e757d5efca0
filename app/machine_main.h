// The command line of both programs: machine options, then the program's own
// arguments. Builds the emulated PC they ask for and runs the program on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/pc_services.h"

namespace app {

using ProgramEntry = void (*)(pc::Services&);
// What a file of the program's of so many bytes holds ("101 frames").
using FileDescription = std::string (*)(std::uintmax_t bytes);

// Gives the process exit code: the program's own, or 2 for a bad command line, a device
// that cannot be opened or a save of the key script that failed. At the end, when standard
// error is a terminal, one line there for each file the program created (described by
// `describe`, else in bytes) and where the earlier one of its name was kept; and, terminal
// or not, one for each file it meant to create that was lost in all or in part. `key_help`
// says what the program's keys do, for --help and the window's title.
int MachineMain(int argc, char** argv, const char* program_name, ProgramEntry program,
                FileDescription describe = nullptr, std::string_view key_help = {});

}  // namespace app
