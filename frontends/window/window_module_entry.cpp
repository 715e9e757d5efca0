// The entry of the window module (see window_module.h).
#include "frontends/window/window_module.h"

// Hands the module's loader a version and two functions to call; the table is static, so the
// pointer stays valid after returning.
extern "C" __attribute__((visibility("default"))) const frontends::WindowModuleTable*
GrabWindowModule() {
  static constexpr frontends::WindowModuleTable kTable{frontends::WindowModuleTable::kVersion,
                                                       frontends::WindowDisplayAvailable,
                                                       frontends::OpenWindowScreen};
  return &kTable;
}
