// PNG reading and writing through libpng. libpng reports errors by longjmp, so each
// function that calls setjmp holds only plain data: the owners of the libpng structs,
// the FILE and the pixel buffers live in the caller's frame.
#include "render/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

namespace render {

using pc::RgbImage;

namespace {

// Larger pictures are refused rather than allocated.
constexpr png_uint_32 kMaxSide = 8192;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Where libpng's error callback leaves its message before it jumps back.
struct ErrorText {
  char text[256] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // warnings do not stop a read or write

class PngWriter {
 public:
  explicit PngWriter(ErrorText& error)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

class PngReader {
 public:
  explicit PngReader(ErrorText& error)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The setjmp frames. Nothing here has a destructor; false means libpng failed.

// Where the encoder's bytes go; `failed` when they could not all be kept.
struct PngBytes {
  std::vector<std::uint8_t> bytes;
  bool failed = false;
};

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
  try {
    out->bytes.insert(out->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    out->failed = true;
  }
  if (out->failed) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

bool WriteRows(png_structp png, png_infop info, PngBytes* out, int width, int height,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
  // Shots are taken while a program runs: no row filters to choose between and the fastest
  // deflate, since screens of a few colours squeeze well enough without them.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Reads the header and sets the transforms to 8-bit RGB; leaves the picture's size.
bool ReadHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32& width,
                png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  const png_byte colour_type = png_get_color_type(png, info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) {
    png_error(png, "unexpected row layout after conversion to RGB");
  }
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

std::vector<png_bytep> RowPointers(std::uint8_t* data, int width, int height) {
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = data + static_cast<std::size_t>(y) * width * 3;
  return rows;
}

std::string OpenFailure(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodePng(const RgbImage& image, std::string& reason) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    reason = "image size does not match its pixels";
    return std::nullopt;
  }
  ErrorText error;
  PngWriter writer(error);
  if (writer.info() == nullptr) {
    reason = "libpng could not start";
    return std::nullopt;
  }
  // libpng takes row pointers to non-const bytes but only reads them when writing.
  std::vector<png_bytep> rows =
      RowPointers(const_cast<std::uint8_t*>(image.rgb.data()), image.width, image.height);
  PngBytes out;
  if (!WriteRows(writer.png(), writer.info(), &out, image.width, image.height, rows.data())) {
    reason = error.text;
    return std::nullopt;
  }
  return std::move(out.bytes);
}

std::string WritePng(const std::filesystem::path& path, const RgbImage& image) {
  std::string reason;
  const std::optional<std::vector<std::uint8_t>> png = EncodePng(image, reason);
  if (!png) return path.string() + ": " + reason;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return OpenFailure(path, errno);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  return out ? std::string() : OpenFailure(path, errno);
}

std::optional<RgbImage> ReadPng(const std::filesystem::path& path, std::string& reason) {
  File file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) {
    reason = OpenFailure(path, errno);
    return std::nullopt;
  }
  ErrorText error;
  PngReader reader(error);
  if (reader.info() == nullptr) {
    reason = "libpng could not start";
    return std::nullopt;
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadHeader(reader.png(), reader.info(), file.get(), width, height)) {
    reason = path.string() + ": " + error.text;
    return std::nullopt;
  }
  RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::vector<png_bytep> rows = RowPointers(image.rgb.data(), image.width, image.height);
  if (!ReadRows(reader.png(), reader.info(), rows.data())) {
    reason = path.string() + ": " + error.text;
    return std::nullopt;
  }
  return image;
}

std::optional<RgbImage> ReadPng(const std::filesystem::path& path) {
  std::string reason;
  return ReadPng(path, reason);
}

}  // namespace render
