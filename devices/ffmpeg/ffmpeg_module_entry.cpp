// The entry of the FFmpeg source module (see source_module.h).
#include "devices/ffmpeg/ffmpeg_source.h"
#include "devices/source_module.h"

extern "C" __attribute__((visibility("default"))) const devices::SourceModuleTable*
GrabSourceModule() {
  static constexpr devices::SourceModuleTable kTable{
      devices::SourceModuleTable::kVersion, devices::SetStopCheck, devices::OpenImageSource,
      devices::OpenVideoSource, devices::OpenCameraSource};
  return &kTable;
}
