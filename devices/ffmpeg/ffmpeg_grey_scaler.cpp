#include "devices/ffmpeg/ffmpeg_grey_scaler.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace devices::ffmpeg {
namespace {

constexpr int kScratchAlign = 64;

std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

// The JPEG-range pixel formats are deprecated in libswscale: use the plain format and say
// full range instead.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      full_range = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      full_range = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      full_range = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      full_range = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      full_range = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

// Whether the grey picture of `format` is its first plane alone, 8 bits a sample: planar
// and semi-planar YUV. Then libswscale gives the same grey from that plane read as GRAY8,
// without reading or converting the chroma, as long as it scales (GRAY8 to GRAY8 at the
// same size is a plain copy that leaves out the range conversion).
bool LumaIsFirstPlane(AVPixelFormat format) {
  const AVPixFmtDescriptor* const desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || desc->nb_components < 3) return false;
  constexpr auto kNotYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER |
                           AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
                           AV_PIX_FMT_FLAG_FLOAT;
  if ((desc->flags & kNotYuv) != 0 || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return false;
  const AVComponentDescriptor& luma = desc->comp[0];
  if (luma.plane != 0 || luma.step != 1 || luma.offset != 0 || luma.shift != 0 || luma.depth != 8) {
    return false;
  }
  for (int i = 1; i < desc->nb_components; ++i) {
    if (desc->comp[i].plane == 0) return false;  // the first plane holds more than luma
  }
  return true;
}

}  // namespace

PictureFit FitToPictureArea(int width, int height, AVRational sample_aspect) {
  if (width <= 0 || height <= 0) return {};
  std::int64_t aspect_num = sample_aspect.num > 0 && sample_aspect.den > 0 ? sample_aspect.num : 1;
  std::int64_t aspect_den = sample_aspect.num > 0 && sample_aspect.den > 0 ? sample_aspect.den : 1;
  // Display width : height is width * aspect_num : height * aspect_den; the area is 4 : 3.
  const std::int64_t display_w = width * aspect_num * 3;
  const std::int64_t display_h = height * aspect_den * 4;
  PictureFit fit;
  if (display_w >= display_h) {
    fit.height = static_cast<int>(RoundedQuotient(kPictureLines * display_h, display_w));
    fit.height = std::clamp(fit.height, 1, kPictureLines);
  } else {
    fit.width = static_cast<int>(RoundedQuotient(kPictureSamples * display_w, display_h));
    fit.width = std::clamp(fit.width, 1, kPictureSamples);
  }
  fit.left = (kPictureSamples - fit.width) / 2;
  fit.top = (kPictureLines - fit.height) / 2;
  return fit;
}

bool GreyScaler::Convert(const AVFrame& frame, AVRational sample_aspect,
                         std::vector<std::uint8_t>& luma) {
  bool full_range = frame.color_range == AVCOL_RANGE_JPEG;
  const PictureFit fit = FitToPictureArea(frame.width, frame.height, sample_aspect);
  AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame.format), full_range);
  const std::uint8_t* source_planes[4] = {frame.data[0], frame.data[1], frame.data[2],
                                          frame.data[3]};
  int source_strides[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2],
                           frame.linesize[3]};
  if (LumaIsFirstPlane(format) && (frame.width != fit.width || frame.height != fit.height)) {
    format = AV_PIX_FMT_GRAY8;
    for (int i = 1; i < 4; ++i) {
      source_planes[i] = nullptr;
      source_strides[i] = 0;
    }
  }
  scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format,
                                     fit.width, fit.height, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr,
                                     nullptr, nullptr));
  if (!scaler_) return false;
  // Grey out is always full range, so black is 0 and white 255 whatever the source's range.
  const int* coefficients = sws_getCoefficients(
      frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace);
  sws_setColorspaceDetails(scaler_.get(), coefficients, full_range ? 1 : 0, coefficients, 1, 0,
                           1 << 16, 1 << 16);

  const int stride = (fit.width + kScratchAlign - 1) / kScratchAlign * kScratchAlign;
  // A spare line and alignment's worth at the end: libswscale may write whole vectors.
  const std::size_t bytes = static_cast<std::size_t>(stride) * (fit.height + 1) + kScratchAlign;
  if (bytes > scratch_bytes_) {
    scratch_.reset(static_cast<std::uint8_t*>(av_malloc(bytes)));
    scratch_bytes_ = scratch_ ? bytes : 0;
    if (!scratch_) return false;
  }
  std::uint8_t* const planes[4] = {scratch_.get(), nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(scaler_.get(), source_planes, source_strides, 0, frame.height, planes, strides) !=
      fit.height) {
    return false;
  }

  luma.assign(static_cast<std::size_t>(kPictureSamples) * kPictureLines, 0);
  for (int line = 0; line < fit.height; ++line) {
    std::memcpy(luma.data() + (fit.top + line) * kPictureSamples + fit.left,
                scratch_.get() + static_cast<std::size_t>(line) * stride, fit.width);
  }
  return true;
}

}  // namespace devices::ffmpeg
