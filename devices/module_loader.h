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

// What the entry function `entry` of module file `name` gives (extern "C" const T* entry()),
// the module loaded and never closed; nullptr with `error` set when it cannot be had.
const void* LoadModuleEntry(const char* name, const char* entry, std::string& error);

// LoadModuleEntry's table of type `Table`, loaded the first time it is asked for (from any
// thread) and kept, as is why it could not be had.
template <typename Table>
const Table* ModuleTable(const char* name, const char* entry, std::string& error) {
  static std::string load_error;
  static const Table* const table =
      static_cast<const Table*>(LoadModuleEntry(name, entry, load_error));
  if (table == nullptr) error = load_error;
  return table;
}

}  // namespace devices
