// The entry of the window module (see window_module.h).
#include "frontends/window/window_module.h"

extern "C" __attribute__((visibility("default"))) const pc::WindowModuleTable* GrabWindowModule() {
  static constexpr pc::WindowModuleTable kTable{pc::WindowModuleTable::kVersion,
                                                pc::WindowDisplayAvailable, pc::OpenWindowScreen};
  return &kTable;
}
