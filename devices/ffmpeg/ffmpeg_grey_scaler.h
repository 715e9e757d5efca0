// Turns a decoded frame of any size and pixel format into the grey picture
// area: luma through libswscale, full range, fitted to a 4:3 frame with black
// bars so that the frame keeps its display aspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/ffmpeg/ffmpeg_handles.h"
#include "devices/picture_source.h"

namespace devices::ffmpeg {

// Where a frame lands in the picture area, in samples and lines.
struct PictureFit {
  int left = 0, top = 0, width = kPictureSamples, height = kPictureLines;
};

// The largest centred rectangle of the picture area (a 4:3 frame) that shows a `width` x
// `height` frame of pixels with aspect `sample_aspect` (0/x when unknown: square pixels).
PictureFit FitToPictureArea(int width, int height, AVRational sample_aspect);

class GreyScaler {
 public:
  // Writes `frame` into `luma` (kPictureSamples x kPictureLines), black outside the fit.
  // Returns false, leaving `luma` as it was, when libswscale cannot convert the frame.
  bool Convert(const AVFrame& frame, AVRational sample_aspect, std::vector<std::uint8_t>& luma);

 private:
  struct BufferFreer {
    void operator()(std::uint8_t* buffer) const { av_free(buffer); }
  };

  ScalerPtr scaler_;
  // The fitted picture, aligned and strided as libswscale likes it.
  std::unique_ptr<std::uint8_t, BufferFreer> scratch_;
  std::size_t scratch_bytes_ = 0;
};

}  // namespace devices::ffmpeg
