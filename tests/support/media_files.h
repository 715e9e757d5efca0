// Test media made in code through FFmpeg's encoders: grey stills in a chosen
// format and short lossless videos, written to files the test names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// An 8-bit grey image, rows top to bottom.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> luma;
};

GreyImage FlatImage(int width, int height, std::uint8_t level);
// Luma rising from 0 at the left to 255 at the right.
GreyImage HorizontalRamp(int width, int height);

// Writes `image` as a one-picture file with FFmpeg's encoder `encoder` ("png", "bmp",
// "mjpeg"), marked with pixels of shape `aspect_num`:`aspect_den` (0:1 for none).
// Returns an empty string on success, else the reason.
std::string WriteStill(const std::filesystem::path& path, const std::string& encoder,
                       const GreyImage& image, int aspect_num = 0, int aspect_den = 1);

// Writes `frames` as a video (YUV 4:2:0 limited range) at `frames_per_second`, so that
// frame k starts at k / frames_per_second seconds: by default lossless (FFV1 in Matroska),
// else with FFmpeg's encoder `encoder` (with B-frames where it has them) in the muxer
// `container`, such as "mpeg4" in "mpegts".
// `pts`, if not empty, gives each frame's timestamp in 1 / frames_per_second units instead.
// Returns an empty string on success, else the reason.
std::string WriteVideo(const std::filesystem::path& path, const std::vector<GreyImage>& frames,
                       int frames_per_second, const std::string& container = "matroska",
                       const std::string& encoder = "ffv1",
                       const std::vector<std::int64_t>& pts = {});

}  // namespace test_support
