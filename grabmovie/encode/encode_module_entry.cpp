// The entry of the encoding module (see encode_module.h).
#include "grabmovie/encode/encode_module.h"

extern "C" __attribute__((visibility("default"))) const grabmovie::encode::EncodeModuleTable*
GrabEncodeModule() {
  static constexpr grabmovie::encode::EncodeModuleTable kTable{
      grabmovie::encode::EncodeModuleTable::kVersion, grabmovie::encode::OpenEncoder,
      grabmovie::encode::SequenceFileName};
  return &kTable;
}
