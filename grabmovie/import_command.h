// grabmovie import: records a movie from a picture source by running grabvga's
// own code on an unpaced emulated PC with the source on printer port 1, so
// that the movie is byte for byte what grabvga --unpaced records.
#pragma once

#include "grabmovie/command_line.h"

namespace grabmovie {

int RunImport(const Invocation& invocation, ToolIo& io);

}  // namespace grabmovie
