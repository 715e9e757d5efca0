// grabmovie's encoding lives in a module loaded on first use, so that info,
// check and repair start without loading FFmpeg and the two hundred libraries
// it pulls in. This is what the module hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "grabmovie/encode/movie_encoder.h"

namespace grabmovie::encode {

struct EncodeModuleTable {
  static constexpr std::uint32_t kVersion = 1;  // devices/module_loader.h: bump on any change
  std::uint32_t version;                        // first, in every version
  std::unique_ptr<MovieEncoder> (*open_encoder)(const EncodeSettings& settings, std::string& error);
  std::string (*sequence_file_name)(const std::string& pattern, unsigned number);
};

// The module's one exported symbol: extern "C" const EncodeModuleTable* GrabEncodeModule().
inline constexpr const char* kEncodeModuleEntry = "GrabEncodeModule";
inline constexpr const char* kEncodeModuleFile = "libgrab_encode.so";

}  // namespace grabmovie::encode
