// Writes a sequence of palette pictures as a movie or picture files through
// FFmpeg's encoders: GIF, APNG and PNG take the palette pictures as they are
// (lossless), H.264 and VP9 (in MP4 and WebM) and Y4M take them as YUV 4:2:0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace grabmovie::encode {

enum class Container {
  kGif,          // gif encoder, GIF file
  kApng,         // apng encoder, animated PNG file
  kPngSequence,  // png encoder, one file a picture, named from a %d pattern
  kMp4,          // libx264, yuv420p, MP4 file
  kWebm,         // libvpx-vp9, yuv420p, WebM file
  kY4m,          // raw yuv420p, YUV4MPEG2 file
};

// H.264 and VP9 in 4:2:0 (and Y4M with them) need an even width and height.
constexpr bool NeedsEvenSize(Container container) {
  return container == Container::kMp4 || container == Container::kWebm ||
         container == Container::kY4m;
}

struct EncodeSettings {
  Container container = Container::kGif;
  // Where the pictures go: for kPngSequence `path`, a pattern with one %d, each picture a
  // local file (FFmpeg opens nothing but files); for the others `fd`, a file or pipe the
  // program opened, which FFmpeg writes through an I/O context of its own (and never closes).
  std::string path;
  int fd = -1;
  std::string name;           // what messages call it (OUT, not a temporary file); "": path
  unsigned first_number = 0;  // kPngSequence: the number in the first picture's name
  int width = 0;
  int height = 0;
  int rate_num = 20;  // pictures a second: rate_num / rate_den
  int rate_den = 1;
  std::array<std::uint32_t, 256> palette{};  // 0xRRGGBB for each pixel value
};

class MovieEncoder {
 public:
  virtual ~MovieEncoder() = default;
  // One picture of width x height palette indexes, rows top to bottom, no padding.
  virtual bool Add(const std::uint8_t* pixels, std::string& error) = 0;
  // Writes what the encoder still holds and closes the file.
  virtual bool Finish(std::string& error) = 0;
};

// nullptr with `error` set (one line) when the encoder or the file cannot be opened.
std::unique_ptr<MovieEncoder> OpenEncoder(const EncodeSettings& settings, std::string& error);

// The name of picture `number` of a sequence `pattern` ("frame-%04d.png"); empty when the
// pattern does not hold exactly one %d.
std::string SequenceFileName(const std::string& pattern, unsigned number);

}  // namespace grabmovie::encode
