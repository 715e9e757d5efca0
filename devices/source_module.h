// Picture sources that need FFmpeg (image:, video:, camera:) live in a module
// loaded on first use, so that the programs start without loading FFmpeg and
// the two hundred libraries it pulls in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "devices/picture_source.h"

namespace devices {

// What the module hands out: the openers of ffmpeg_source.h.
struct SourceModuleTable {
  std::unique_ptr<PictureSource> (*open_image)(const std::string& path, std::string& error);
  std::unique_ptr<PictureSource> (*open_video)(const std::string& url, bool paced,
                                               std::string& error);
  std::unique_ptr<PictureSource> (*open_camera)(const std::string& device, std::string& error);
};

// The module's one exported symbol: extern "C" const SourceModuleTable* GrabSourceModule().
inline constexpr const char* kSourceModuleEntry = "GrabSourceModule";
inline constexpr const char* kSourceModuleFile = "libgrab_sources.so";

// Opens the source of `kind` ("image", "video" or "camera") on `arg` through the module,
// found as module_loader.h says. nullptr with `error` set when the module
// or the source cannot be opened.
std::unique_ptr<PictureSource> OpenModuleSource(std::string_view kind, const std::string& arg,
                                                bool paced, std::string& error);

}  // namespace devices
