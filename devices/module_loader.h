// The programs' FFmpeg code lives in modules loaded on first use. They are found relative to
// the running executable, so that an installed tree works wherever it is moved: first in
// the installed module folder (../lib/<multiarch>/grabvga from bin/), then beside the
// executable (the build tree; its test and benchmark folders link the modules in).
#pragma once

#include <string>

namespace devices {

// dlopen's handle to the module file `name` (RTLD_NODELETE: the libraries it pulls in stay
// mapped after a close); nullptr with `error` set to one phrase when it cannot be loaded.
void* LoadModule(const char* name, std::string& error);

}  // namespace devices
