#include "devices/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace devices {

void* LoadModule(const char* name, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) {
    error = std::string("cannot load ") + name + ": no /proc/self/exe: " + ec.message();
    return nullptr;
  }
  const fs::path installed = (exe_dir / GRAB_MODULE_FROM_BINDIR).lexically_normal();
  std::string reason = "not found in " + installed.string() + " or " + exe_dir.string();
  for (const fs::path& dir : {installed, exe_dir}) {
    const fs::path file = dir / name;
    if (!fs::exists(file, ec)) continue;
    // Functions are bound as they are first called, as for a program's own libraries:
    // binding all of SDL's or FFmpeg's at once would cost milliseconds at every start.
    if (void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) return handle;
    reason = dlerror();
  }
  error = std::string("cannot load ") + name + ": " + reason;
  return nullptr;
}

const void* LoadModuleEntry(const char* name, const char* entry, std::string& error) {
  void* const handle = LoadModule(name, error);
  if (handle == nullptr) return nullptr;
  using Entry = const void* (*)();
  if (const auto function = reinterpret_cast<Entry>(dlsym(handle, entry))) return function();
  error = std::string("cannot load ") + name + ": no " + entry + " in it";
  return nullptr;
}

std::string VersionMismatch(const char* name, std::uint32_t found, std::uint32_t expected) {
  return std::string("cannot load ") + name + ": it is version " + std::to_string(found) +
         ", this program needs version " + std::to_string(expected);
}

}  // namespace devices
