// Saving the key script's files (shot:, dump:, text:) whole or not at all, and never
// through or over anything that is not a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace pc {

// Writes `bytes` to a temporary file in the directory of `path` and renames it into place
// once it is whole, so that a failed save leaves whatever was at `path` as it was and
// removes only its own temporary file. A path that is a symlink, a device, a FIFO or a
// directory is refused and left alone. Gives "" on success, else the reason.
// `before_rename`, when given, is called once the temporary file is whole, just before
// `path` is looked at again and the file renamed there: a test's way in between the two.
std::string SaveWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      const std::function<void()>& before_rename = {});

}  // namespace pc
