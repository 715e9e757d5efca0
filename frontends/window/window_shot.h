// Ctrl+F5 in the window: the picture as the window shows it, saved as a PNG file named
// after the program and the local time, never over a file that is there.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "pc/screen_snapshot.h"

namespace frontends {

// The name for a picture saved at `when` (local time): PROGRAM-YYYYMMDD-HHMMSS.png, with
// -2, -3, ... before the extension for the `attempt`th name tried (the first is 1).
std::string WindowShotName(const std::string& program, std::time_t when, int attempt);

// Saves `shown` into `dir` under the first of those names that no file (nor link) has,
// whole or not at all. The one line to say so, with the program's name in front: where it
// went, or why it could not.
std::string SaveWindowShot(const std::filesystem::path& dir, const std::string& program,
                           std::time_t when, const pc::RgbImage& shown);

}  // namespace frontends
