// The pictures grabvga's player shows for a movie, without running it: each
// frame record read into the frame buffer as the player reads it (a cut-short
// record fills only what the file holds, the rest keeps what was there), its
// rows drawn as ShowFrame draws them on the 320x200 screen, and the part of
// the screen those rows cover cut out. The colours are the colour registers as
// grabvga leaves them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "movie/movie_format.h"
#include "render/screen_render.h"

namespace grabmovie {

// The 256 colours the player's bytes show as: the colour registers after grabvga's mode
// set and grey ramp, through the same 6-bit to 8-bit conversion as the window.
std::array<render::Rgb8, 256> PlayerColours();

class PlayerPictures {
 public:
  // `fd` is a movie file of `size` bytes whose header fits (movie::FramesFit).
  PlayerPictures(int fd, std::uint64_t size, const movie::MovieHeader& header);

  // The part of the screen the rows cover: RowBytes wide (320 when rows are longer than
  // the screen is wide, and then as many screen rows as they reach).
  int width() const { return width_; }
  int height() const { return height_; }

  // Reads frame `k` and draws it; frames must be asked for in rising order. The first
  // asked for may be any: the frame buffer is first filled as playing up to it would.
  // False on a read error.
  bool Show(std::uint32_t k);
  // The picture after the last Show: width() x height() bytes, row by row.
  const std::vector<std::uint8_t>& picture() const { return picture_; }

 private:
  bool Load(std::uint64_t k);

  int fd_;
  std::uint64_t size_;
  movie::MovieHeader header_;
  movie::FramesHeld held_;
  int width_ = 0;
  int height_ = 0;
  bool started_ = false;
  std::array<std::uint8_t, movie::kFrameBufferBytes> buffer_;
  std::array<std::uint8_t, pc::kGraphicsScreenBytes> screen_{};
  std::vector<std::uint8_t> picture_;
};

}  // namespace grabmovie
