#include "grabmovie/encode_loader.h"

#include "devices/module_loader.h"

namespace grabmovie {

const encode::EncodeModuleTable* EncodeModule(std::string& error) {
  // Never closed: the encoders it makes live in it.
  return devices::ModuleTable<encode::EncodeModuleTable>(encode::kEncodeModuleFile,
                                                         encode::kEncodeModuleEntry, error);
}

}  // namespace grabmovie
