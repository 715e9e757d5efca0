// grabmovie: describes, checks, repairs, exports and imports grabvga's movie
// files. The whole tool behind its main(), so that tests run it in-process.
#pragma once

#include <string>
#include <vector>

#include "grabmovie/tool_io.h"

namespace grabmovie {

// `args` excludes the program name. Gives the exit code: 0, kExitFinding (check) or
// kExitError.
int GrabMovieMain(const std::vector<std::string>& args, ToolIo& io);

}  // namespace grabmovie
