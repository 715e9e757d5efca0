#include "grabmovie/encode_loader.h"

#include <dlfcn.h>

#include "devices/module_loader.h"

namespace grabmovie {
namespace {

const encode::EncodeModuleTable* Load(std::string& error) {
  // Never closed: the encoders it makes live in it.
  void* const handle = devices::LoadModule(encode::kEncodeModuleFile, error);
  if (!handle) return nullptr;
  using Entry = const encode::EncodeModuleTable* (*)();
  if (const auto entry = reinterpret_cast<Entry>(dlsym(handle, encode::kEncodeModuleEntry))) {
    return entry();
  }
  error = std::string("cannot load ") + encode::kEncodeModuleFile + ": no " +
          encode::kEncodeModuleEntry + " in it";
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
