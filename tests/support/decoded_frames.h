// Decodes every picture of a video or picture file back to 8-bit RGB through
// FFmpeg's decoders, for tests of what grabmovie export wrote.
#pragma once

#include <string>
#include <vector>

#include "pc/screen_snapshot.h"

namespace grabmovie_test {

// The pictures of `path` in order, each as RGB; empty (with a test failure) when it
// cannot be decoded.
std::vector<pc::RgbImage> DecodeFrames(const std::string& path);

}  // namespace grabmovie_test
