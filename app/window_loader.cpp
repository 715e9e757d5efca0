#include "app/window_loader.h"

#include "devices/module_loader.h"
#include "frontends/window/window_module.h"

namespace pc {
namespace {

// The module's table, loaded the first time (from the thread that opens the window).
const WindowModuleTable* Module(std::string& error) {
  return devices::ModuleTable<WindowModuleTable>(kWindowModuleFile, kWindowModuleEntry, error);
}

}  // namespace

bool WindowCanOpen() {
  if (!WindowEnvironmentPresent()) return false;
  std::string ignored;
  const WindowModuleTable* module = Module(ignored);
  return module != nullptr && module->display_available();
}

std::unique_ptr<FrontEndScreen> OpenWindow(const WindowOptions& options, std::string& error) {
  const WindowModuleTable* module = Module(error);
  return module ? module->open(options, error) : nullptr;
}

}  // namespace pc
