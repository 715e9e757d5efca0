// grabmovie info and grabmovie check: what a movie's header and size say, and
// whether the player shows it whole.
#pragma once

#include "grabmovie/command_line.h"

namespace grabmovie {

int RunInfo(const Invocation& invocation, ToolIo& io);
int RunCheck(const Invocation& invocation, ToolIo& io);

}  // namespace grabmovie
