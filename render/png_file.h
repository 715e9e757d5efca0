// PNG files through libpng: the key script's shot: and the tests' golden pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/screen_snapshot.h"

namespace render {

// `image` as the bytes of an 8-bit RGB PNG file; nullopt with `reason` set when it cannot
// be encoded.
std::optional<std::vector<std::uint8_t>> EncodePng(const pc::RgbImage& image, std::string& reason);

// Writes `image` as an 8-bit RGB PNG, in place (for the tests' pictures; the key script's
// shot: saves through the machine, whole or not at all). Returns an empty string on
// success, else the reason. A picture that cannot be encoded leaves the path untouched.
std::string WritePng(const std::filesystem::path& path, const pc::RgbImage& image);

// Reads any 8-bit PNG as RGB; nullopt when it cannot be read.
std::optional<pc::RgbImage> ReadPng(const std::filesystem::path& path);

// As above; on failure `reason` says why (the file cannot be opened, or libpng's message).
// Palette and grey pictures are expanded to RGB, an alpha channel is dropped, 16-bit
// samples are cut to 8 bits.
std::optional<pc::RgbImage> ReadPng(const std::filesystem::path& path, std::string& reason);

}  // namespace render
