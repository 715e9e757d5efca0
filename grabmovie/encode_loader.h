// Loads grabmovie's encoding module (encode/encode_module.h) on first use,
// found as devices/module_loader.h says, and keeps it for the run.
#pragma once

#include <string>

#include "grabmovie/encode/encode_module.h"

namespace grabmovie {

// The module's table; nullptr with `error` set (one line) when it cannot be loaded.
const encode::EncodeModuleTable* EncodeModule(std::string& error);

}  // namespace grabmovie
