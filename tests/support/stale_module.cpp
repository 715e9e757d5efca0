// A module built against a later encoding interface than the programs': its table carries
// that interface's version, which the loader must refuse.
#include "grabmovie/encode/encode_module.h"

extern "C" __attribute__((visibility("default"))) const grabmovie::encode::EncodeModuleTable*
GrabEncodeModule() {
  static constexpr grabmovie::encode::EncodeModuleTable kTable{
      grabmovie::encode::EncodeModuleTable::kVersion + 1, nullptr, nullptr};
  return &kTable;
}
