// grabmovie export: a movie's frames, as the player shows them, written
// through FFmpeg's encoders in the format OUT's name asks for.
#pragma once

#include "grabmovie/command_line.h"

namespace grabmovie {

int RunExport(const Invocation& invocation, ToolIo& io);

}  // namespace grabmovie
