// How long a video file is, as the video: device loops it.
#pragma once

#include <cstdint>
#include <string>

namespace grabmovie::encode {

// The duration of the media at `url` in microseconds, as its container gives it (else its
// first video stream); 0 when neither says. -1 with `error` set when it cannot be opened.
std::int64_t MediaDurationUs(const std::string& url, std::string& error);

}  // namespace grabmovie::encode
