#include "app/window_loader.h"

#include <dlfcn.h>

#include <mutex>

#include "devices/module_loader.h"
#include "frontends/window/window_module.h"

namespace pc {
namespace {

// The module's table, loaded once (from the thread that opens the window); nullptr and why
// when it cannot be had.
const WindowModuleTable* Module(std::string& error) {
  static std::mutex mutex;
  static const WindowModuleTable* table = nullptr;
  static std::string why;
  const std::lock_guard lock(mutex);
  if (table == nullptr && why.empty()) {
    if (void* handle = devices::LoadModule(kWindowModuleFile, why)) {
      using Entry = const WindowModuleTable* (*)();
      const auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowModuleEntry));
      table = entry ? entry() : nullptr;
      if (table == nullptr) why = std::string(kWindowModuleFile) + " has no " + kWindowModuleEntry;
    }
  }
  error = why;
  return table;
}

}  // namespace

bool WindowCanOpen() {
  if (!WindowEnvironmentPresent()) return false;
  std::string ignored;
  const WindowModuleTable* module = Module(ignored);
  return module != nullptr && module->display_available();
}

std::unique_ptr<FrontEnd> OpenWindow(const WindowOptions& options, std::string& error) {
  const WindowModuleTable* module = Module(error);
  return module ? module->open(options, error) : nullptr;
}

}  // namespace pc
