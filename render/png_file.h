// PNG files through libpng: the key script's shot: and the tests' golden pictures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pc/screen_snapshot.h"

namespace pc {

// Writes `image` as an 8-bit RGB PNG. Returns an empty string on success, else the reason.
// A file left half written by a failure is removed.
std::string WritePng(const std::filesystem::path& path, const RgbImage& image);

// Reads any 8-bit PNG as RGB; nullopt when it cannot be read.
std::optional<RgbImage> ReadPng(const std::filesystem::path& path);

// As above; on failure `reason` says why (the file cannot be opened, or libpng's message).
// Palette and grey pictures are expanded to RGB, an alpha channel is dropped, 16-bit
// samples are cut to 8 bits.
std::optional<RgbImage> ReadPng(const std::filesystem::path& path, std::string& reason);

}  // namespace pc
