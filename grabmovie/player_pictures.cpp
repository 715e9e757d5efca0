#include "grabmovie/player_pictures.h"

#include <algorithm>

#include "grabmovie/file_ops.h"
#include "machine/default_palette.h"

namespace grabmovie {
namespace {

// grabvga sets colour registers 0 to 14 to (4i, 4i, 4i) after its mode set.
constexpr int kGreyRegisters = 15;

}  // namespace

std::array<render::Rgb8, 256> PlayerColours() {
  std::array<pc::Colour6, 256> registers = machine::DefaultPalette();
  for (int i = 0; i < kGreyRegisters; ++i) {
    const auto grey = static_cast<std::uint8_t>(4 * i);
    registers[i] = {grey, grey, grey};
  }
  std::array<render::Rgb8, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {render::Expand6To8(registers[i].red), render::Expand6To8(registers[i].green),
                  render::Expand6To8(registers[i].blue)};
  }
  return colours;
}

PlayerPictures::PlayerPictures(int fd, std::uint64_t size, const movie::MovieHeader& header)
    : fd_(fd),
      size_(size),
      header_(header),
      held_(movie::FramesInSize(header, size)),
      buffer_(movie::FreshFrameBuffer()) {
  const std::uint32_t rows = movie::ShownRows(header);
  const std::uint32_t end = (rows - 1) * pc::kGraphicsWidth + header.RowBytes;
  width_ = std::min<int>(header.RowBytes, pc::kGraphicsWidth);
  height_ = static_cast<int>((end + pc::kGraphicsWidth - 1) / pc::kGraphicsWidth);
  picture_.resize(static_cast<std::size_t>(width_) * height_);
}

bool PlayerPictures::Load(std::uint64_t k) {
  const std::uint64_t offset = movie::MovieSize(header_, k);
  if (offset >= size_) return true;  // past the end: the player's read gets nothing
  return ReadAt(fd_, buffer_.data(), header_.FrameBytes, offset) >= 0;
}

bool PlayerPictures::Show(std::uint32_t k) {
  if (!started_ && k > 0 && header_.FrameBytes > 0) {
    // What frames 0 to k - 1 leave in the buffer: the last whole record before k, and over
    // it the cut-short one if it comes before k.
    if (held_.whole > 0 && !Load(std::min<std::uint64_t>(k - 1, held_.whole - 1))) return false;
    if (k - 1 >= held_.whole && held_.partial_bytes > 0 && !Load(held_.whole)) return false;
  }
  started_ = true;
  if (!Load(k)) return false;
  movie::DrawFrameRows(header_.RowBytes, header_.FrameBytes, buffer_.data(), screen_.data());
  for (int y = 0; y < height_; ++y) {
    std::copy_n(screen_.data() + static_cast<std::size_t>(y) * pc::kGraphicsWidth, width_,
                picture_.data() + static_cast<std::size_t>(y) * width_);
  }
  return true;
}

}  // namespace grabmovie
