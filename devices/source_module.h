// Picture sources that need FFmpeg (image:, video:, camera:) live in a module
// loaded on first use, so that the programs start without loading FFmpeg and
// the two hundred libraries it pulls in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/picture_source.h"

namespace devices {

// Asked while a source waits on its input (a stream that is slow to answer): true to give up
// at once. Safe to call from any thread.
using StopCheck = bool (*)();

// What the module hands out: the openers of ffmpeg_source.h.
struct SourceModuleTable {
  static constexpr std::uint32_t kVersion = 1;  // module_loader.h: bump on any change
  std::uint32_t version;                        // first, in every version
  void (*set_stop_check)(StopCheck check);
  std::unique_ptr<PictureSource> (*open_image)(const std::string& path, std::string& error);
  std::unique_ptr<PictureSource> (*open_video)(const std::string& url, bool paced,
                                               std::string& error);
  std::unique_ptr<PictureSource> (*open_camera)(const std::string& device, std::string& error);
};

// The module's one exported symbol: extern "C" const SourceModuleTable* GrabSourceModule().
inline constexpr const char* kSourceModuleEntry = "GrabSourceModule";
inline constexpr const char* kSourceModuleFile = "libgrab_sources.so";

// From now on, waits of the sources opened give up as soon as `check` says so (nullptr: never).
void SetSourceStopCheck(StopCheck check);

// Opens the source of `kind` ("image", "video" or "camera") on `arg` through the module,
// found as module_loader.h says. nullptr with `error` set when the module
// or the source cannot be opened.
std::unique_ptr<PictureSource> OpenModuleSource(std::string_view kind, const std::string& arg,
                                                bool paced, std::string& error);

}  // namespace devices
