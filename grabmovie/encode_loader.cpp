#include "grabmovie/encode_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace grabmovie {
namespace {

const encode::EncodeModuleTable* Load(std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string reason = "not found";
  for (const fs::path& dir : {ec ? fs::path() : exe.parent_path(), fs::path(GRAB_MODULE_DIR)}) {
    const fs::path file = dir / encode::kEncodeModuleFile;
    if (dir.empty() || !fs::exists(file, ec)) continue;
    // Never closed: the encoders it makes live in it.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      reason = dlerror();
      continue;
    }
    using Entry = const encode::EncodeModuleTable* (*)();
    if (const auto entry = reinterpret_cast<Entry>(dlsym(handle, encode::kEncodeModuleEntry))) {
      return entry();
    }
    reason = std::string("no ") + encode::kEncodeModuleEntry + " in it";
  }
  error = std::string("cannot load ") + encode::kEncodeModuleFile + ": " + reason;
  return nullptr;
}

}  // namespace

const encode::EncodeModuleTable* EncodeModule(std::string& error) {
  static std::string load_error;
  static const encode::EncodeModuleTable* const table = Load(load_error);
  if (!table) error = load_error;
  return table;
}

}  // namespace grabmovie
