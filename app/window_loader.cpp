#include "app/window_loader.h"

#include "devices/module_loader.h"
#include "frontends/window/window_module.h"

namespace app {

using frontends::WindowModuleTable;

namespace {

// The module's table, loaded the first time (from the thread that opens the window).
const WindowModuleTable* Module(std::string& error) {
  return devices::ModuleTable<WindowModuleTable>(frontends::kWindowModuleFile,
                                                 frontends::kWindowModuleEntry, error);
}

}  // namespace

bool WindowCanOpen() {
  if (!frontends::WindowEnvironmentPresent()) return false;
  std::string ignored;
  const WindowModuleTable* module = Module(ignored);
  return module != nullptr && module->display_available();
}

std::unique_ptr<frontends::FrontEndScreen> OpenWindow(const frontends::WindowOptions& options,
                                                      std::string& error) {
  const WindowModuleTable* module = Module(error);
  return module ? module->open(options, error) : nullptr;
}

}  // namespace app
