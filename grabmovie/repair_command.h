// grabmovie repair: sets LastFrame from the whole frames a movie holds where
// the header and the size disagree, through a temporary file and a rename.
#pragma once

#include "grabmovie/command_line.h"

namespace grabmovie {

int RunRepair(const Invocation& invocation, ToolIo& io);

}  // namespace grabmovie
