// Drawing the emulated PC's screen: the glyphs, code page 437, RenderScreen and PNG files.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/cp437.h"
#include "render/font.h"
#include "render/png_file.h"
#include "render/screen_render.h"
#include "render/text_font.h"

namespace render {

using pc::RgbImage;
using pc::ScreenKind;
using pc::ScreenSnapshot;

namespace {

namespace fs = std::filesystem;

int SetPixels(const Glyph8x8& glyph) {
  int count = 0;
  for (std::uint8_t row : glyph) count += std::popcount(row);
  return count;
}

template <std::size_t kRows>
std::string Art(const std::array<std::uint8_t, kRows>& glyph) {
  std::string art;
  for (std::uint8_t row : glyph) {
    for (int x = 0; x < 8; ++x) art += row & (0x80 >> x) ? '#' : '.';
    art += '\n';
  }
  return art;
}

// --- Glyphs ----------------------------------------------------------------------

TEST(GlyphTest, PrintableAsciiIsDrawnDistinctAndKeepsAGap) {
  EXPECT_EQ(SetPixels(GlyphOf(' ')), 0);
  std::set<Glyph8x8> seen;
  for (int code = 33; code <= 126; ++code) {
    SCOPED_TRACE(std::string("code ") + std::to_string(code) + " '" + char(code) + "'");
    const Glyph8x8& glyph = GlyphOf(static_cast<std::uint8_t>(code));
    EXPECT_GT(SetPixels(glyph), 0);
    EXPECT_TRUE(seen.insert(glyph).second) << "drawn the same as an earlier character";
    for (std::uint8_t row : glyph)
      EXPECT_EQ(row & 0x01, 0) << "column 7 is the gap\n" << Art(glyph);
  }
}

TEST(GlyphTest, BlankAndFallbackCodes) {
  EXPECT_EQ(SetPixels(GlyphOf(0)), 0);
  EXPECT_EQ(SetPixels(GlyphOf(255)), 0);
  // Symbols not drawn show as a box, never as nothing.
  for (int code : {1, 31, 127, 224, 254}) {
    SCOPED_TRACE(code);
    EXPECT_GT(SetPixels(GlyphOf(static_cast<std::uint8_t>(code))), 0);
  }
  // Accented letters look like their letter, not like the box.
  EXPECT_NE(GlyphOf(130), GlyphOf(1));
  EXPECT_EQ(GlyphOf(130)[6], GlyphOf('e')[6]);  // é
  EXPECT_EQ(GlyphOf(142), GlyphOf('A'));        // Ä
}

TEST(GlyphTest, ShadesGrowDenserAndBlocksFillTheirPart) {
  EXPECT_LT(SetPixels(GlyphOf(176)), SetPixels(GlyphOf(177)));
  EXPECT_LT(SetPixels(GlyphOf(177)), SetPixels(GlyphOf(178)));
  EXPECT_GT(SetPixels(GlyphOf(176)), 0);
  EXPECT_LT(SetPixels(GlyphOf(178)), 64);

  struct Block {
    std::uint8_t code;
    Glyph8x8 rows;
  };
  const Block blocks[] = {
      {219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {220, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {221, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
      {222, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
      {223, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.code);
    EXPECT_EQ(GlyphOf(block.code), block.rows) << Art(GlyphOf(block.code));
  }
}

// A few glyphs as they are drawn, row for row: a wrong one may well have the same number
// of pixels or the same edges.
TEST(GlyphTest, SomeGlyphsAreDrawnExactly) {
  const std::pair<std::uint8_t, const char*> glyphs[] = {
      {177,  // ▒, a checkerboard that tiles with its neighbours
       "#.#.#.#.\n"
       ".#.#.#.#\n"
       "#.#.#.#.\n"
       ".#.#.#.#\n"
       "#.#.#.#.\n"
       ".#.#.#.#\n"
       "#.#.#.#.\n"
       ".#.#.#.#\n"},
      {183,  // ╖, a single line in from the left meeting a double line down
       "........\n"
       "........\n"
       "........\n"
       "#####...\n"
       "..#.#...\n"
       "..#.#...\n"
       "..#.#...\n"
       "..#.#...\n"},
      {126,  // ~
       "........\n"
       "........\n"
       "........\n"
       ".##..#..\n"
       "#..##...\n"
       "........\n"
       "........\n"
       "........\n"},
      {161,  // í, its accent in place of the dot
       "....#...\n"
       "........\n"
       "..##....\n"
       "...#....\n"
       "...#....\n"
       "...#....\n"
       "..###...\n"
       "........\n"},
      {139,  // ï
       "..#.#...\n"
       "........\n"
       "..##....\n"
       "...#....\n"
       "...#....\n"
       "...#....\n"
       "..###...\n"
       "........\n"},
  };
  for (const auto& [code, art] : glyphs) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Art(GlyphOf(code)), art);
  }
}

// A box character's lines leave the cell at the middle of each edge: one pixel for a
// single line, two with a gap for a double line, so neighbours join up.
TEST(GlyphTest, BoxDrawingMeetsTheCellEdges) {
  constexpr std::uint8_t kSingle = 0x10, kDouble = 0x28;
  auto column_bits = [](const Glyph8x8& glyph, int x) {
    std::uint8_t bits = 0;
    for (int y = 0; y < 8; ++y)
      bits = static_cast<std::uint8_t>(bits << 1 | (glyph[y] >> (7 - x) & 1));
    return bits;
  };
  for (int code = 179; code <= 218; ++code) {
    const Glyph8x8& glyph = GlyphOf(static_cast<std::uint8_t>(code));
    SCOPED_TRACE(std::to_string(code) + "\n" + Art(glyph));
    int arms = 0;
    for (std::uint8_t edge : {glyph[0], glyph[7], column_bits(glyph, 0), column_bits(glyph, 7)}) {
      EXPECT_TRUE(edge == 0 || edge == kSingle || edge == kDouble) << int(edge);
      arms += edge != 0;
    }
    EXPECT_GE(arms, 2);
  }
  struct Edges {
    std::uint8_t code;
    std::uint8_t top, bottom, left, right;
  };
  const Edges table[] = {
      {179, kSingle, kSingle, 0, 0},
      {196, 0, 0, kSingle, kSingle},
      {186, kDouble, kDouble, 0, 0},
      {205, 0, 0, kDouble, kDouble},
      {218, 0, kSingle, 0, kSingle},
      {188, kDouble, 0, kDouble, 0},
      {197, kSingle, kSingle, kSingle, kSingle},
      {206, kDouble, kDouble, kDouble, kDouble},
      {216, kSingle, kSingle, kDouble, kDouble},
      {182, kDouble, kDouble, kSingle, 0},
  };
  for (const Edges& e : table) {
    const Glyph8x8& glyph = GlyphOf(e.code);
    SCOPED_TRACE(std::to_string(e.code) + "\n" + Art(glyph));
    EXPECT_EQ(glyph[0], e.top);
    EXPECT_EQ(glyph[7], e.bottom);
    EXPECT_EQ(column_bits(glyph, 0), e.left);
    EXPECT_EQ(column_bits(glyph, 7), e.right);
  }
  // Double lines keep their gap through corners and crossings.
  EXPECT_EQ(Art(GlyphOf(201)),  // ╔
            "........\n"
            "........\n"
            "..######\n"
            "..#.....\n"
            "..#.####\n"
            "..#.#...\n"
            "..#.#...\n"
            "..#.#...\n");
  EXPECT_EQ(Art(GlyphOf(206)),  // ╬
            "..#.#...\n"
            "..#.#...\n"
            "###.####\n"
            "........\n"
            "###.####\n"
            "..#.#...\n"
            "..#.#...\n"
            "..#.#...\n");
}

// --- Code page 437 ---------------------------------------------------------------

TEST(Cp437Test, MapsToUnicode) {
  struct Case {
    std::uint8_t code;
    char32_t unicode;
  };
  const Case cases[] = {
      {0, U' '},        {1, U'\u263A'},   {13, U'\u266A'},  {31, U'\u25BC'},  {65, U'A'},
      {126, U'~'},      {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'},
      {176, U'\u2591'}, {177, U'\u2592'}, {178, U'\u2593'}, {179, U'\u2502'}, {196, U'\u2500'},
      {201, U'\u2554'}, {206, U'\u256C'}, {219, U'\u2588'}, {220, U'\u2584'}, {223, U'\u2580'},
      {224, U'\u03B1'}, {225, U'\u00DF'}, {250, U'\u00B7'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode);
  }
  for (int code = 32; code < 127; ++code) EXPECT_EQ(Cp437ToUnicode(code), char32_t(code));
  // Every code but 0 (shown as a space) is a character of its own.
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    EXPECT_TRUE(seen.insert(Cp437ToUnicode(static_cast<std::uint8_t>(code))).second) << code;
  }
}

// --- Text mode's font -----------------------------------------------------------

// Every character is drawn, each its own way: no box stands in for a missing symbol, and
// only the blanks (0, space, 255 the no-break space) look alike.
TEST(TextFontTest, EveryCodePage437CharacterHasAGlyphOfItsOwn) {
  std::set<Glyph8x16> seen;
  for (int code = 1; code < 255; ++code) {
    if (code == ' ') continue;
    const Glyph8x16& glyph = TextGlyphOf(static_cast<std::uint8_t>(code));
    SCOPED_TRACE("code " + std::to_string(code) + "\n" + Art(glyph));
    EXPECT_TRUE(std::any_of(glyph.begin(), glyph.end(), [](auto row) { return row != 0; }));
    EXPECT_TRUE(seen.insert(glyph).second) << "drawn the same as an earlier character";
  }
  for (const int blank : {0, int{' '}, 255}) {
    EXPECT_EQ(TextGlyphOf(static_cast<std::uint8_t>(blank)), Glyph8x16{}) << blank;
  }
}

// GNU Unifont's drawings of a few characters, as its unifont.hex has them.
TEST(TextFontTest, GlyphsAreGnuUnifonts) {
  EXPECT_EQ(Art(TextGlyphOf(3)),  // ♥, which a console font may lack
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "..##.##.\n"
            ".#######\n"
            ".#######\n"
            ".#######\n"
            ".#######\n"
            "..#####.\n"
            "...###..\n"
            "....#...\n"
            "....#...\n"
            "........\n"
            "........\n");
  Glyph8x16 full;
  full.fill(0xFF);
  EXPECT_EQ(TextGlyphOf(219), full) << "█ fills the whole cell";
}

// --- RenderScreen ----------------------------------------------------------------

Rgb8 PixelAt(const RgbImage& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(RenderScreenTest, TextColoursAreThePcSixteen) {
  EXPECT_EQ(TextColour(0), (Rgb8{0x00, 0x00, 0x00}));
  EXPECT_EQ(TextColour(1), (Rgb8{0x00, 0x00, 0xAA}));
  EXPECT_EQ(TextColour(6), (Rgb8{0xAA, 0x55, 0x00}));
  EXPECT_EQ(TextColour(8), (Rgb8{0x55, 0x55, 0x55}));
  EXPECT_EQ(TextColour(12), (Rgb8{0xFF, 0x55, 0x55}));
  EXPECT_EQ(TextColour(14), (Rgb8{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(TextColour(15), (Rgb8{0xFF, 0xFF, 0xFF}));
}

TEST(RenderScreenTest, GraphicsGoThroughTheColourRegisters) {
  EXPECT_EQ(Expand6To8(0), 0);
  EXPECT_EQ(Expand6To8(63), 255);
  EXPECT_EQ(Expand6To8(21), 85);

  ScreenSnapshot screen;
  screen.kind = ScreenKind::kGraphics;
  screen.mode = 0x13;
  screen.palette[0] = {0, 0, 0};
  screen.palette[1] = {63, 0, 0};
  screen.palette[2] = {0, 63, 21};
  screen.palette[255] = {32, 16, 1};
  screen.pixels[0] = 1;            // top left
  screen.pixels[319] = 2;          // top right
  screen.pixels[199 * 320] = 255;  // bottom left
  screen.pixels[7 * 320 + 5] = 2;  // (5, 7)
  const RgbImage image = RenderScreen(screen);
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  ASSERT_EQ(image.rgb.size(), 320u * 200 * 3);
  EXPECT_EQ(PixelAt(image, 0, 0), (Rgb8{255, 0, 0}));
  EXPECT_EQ(PixelAt(image, 319, 0), (Rgb8{0, 255, 85}));
  EXPECT_EQ(PixelAt(image, 0, 199), (Rgb8{130, 65, 4}));
  EXPECT_EQ(PixelAt(image, 5, 7), (Rgb8{0, 255, 85}));
  EXPECT_EQ(PixelAt(image, 6, 7), (Rgb8{0, 0, 0}));
  EXPECT_EQ(PixelAt(image, 319, 199), (Rgb8{0, 0, 0}));
}

// Checks the 8x16 cell at (column, row): foreground where the glyph is set.
void ExpectCell(const RgbImage& image, int column, int row, std::uint8_t code, Rgb8 fore,
                Rgb8 back) {
  const Glyph8x16& glyph = TextGlyphOf(code);
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const bool set = glyph[y] & (0x80 >> x);
      const Rgb8 pixel = PixelAt(image, column * kCellWidth + x, row * kCellHeight + y);
      ASSERT_EQ(pixel, set ? fore : back) << "cell pixel (" << x << ", " << y << ")";
    }
  }
}

TEST(RenderScreenTest, TextCellsShowTheirGlyphInTheirAttribute) {
  struct Case {
    const char* name;
    int columns;
    int column, row;
    std::uint8_t code, attribute;
    unsigned fore, back;
  };
  const Case cases[] = {
      {"yellow A on blue", 80, 5, 2, 'A', 0x1E, 14, 1},
      {"blink bit is not a bright background", 80, 79, 24, 'g', 0x9C, 12, 1},
      {"full block", 80, 0, 0, 219, 0x07, 7, 0},
      {"heart, a symbol the 8x8 glyphs do not draw", 80, 10, 3, 3, 0x0C, 12, 0},
      {"space shows the background", 80, 40, 12, ' ', 0x4F, 15, 4},
      {"40 columns, last cell", 40, 39, 24, '#', 0x2A, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenSnapshot screen;
    screen.kind = ScreenKind::kText;
    screen.text_columns = c.columns;
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
      screen.cells[i] = 'x';
      screen.cells[i + 1] = 0x07;
    }
    const std::size_t at = (static_cast<std::size_t>(c.row) * c.columns + c.column) * 2;
    screen.cells[at] = c.code;
    screen.cells[at + 1] = c.attribute;
    const RgbImage image = RenderScreen(screen);
    ASSERT_EQ(image.width, c.columns * 8);
    ASSERT_EQ(image.height, 400);
    ExpectCell(image, c.column, c.row, c.code, TextColour(c.fore), TextColour(c.back));
    // The cell before it in memory still shows its own 'x'.
    const int before = c.column > 0 ? c.column - 1 : 1;
    ExpectCell(image, before, c.row, 'x', TextColour(7), TextColour(0));
  }
}

TEST(RenderScreenTest, BlankIsBlack640x400) {
  ScreenSnapshot screen;
  screen.kind = ScreenKind::kBlank;
  screen.cells.fill(0xFF);
  const RgbImage image = RenderScreen(screen);
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 400);
  ASSERT_EQ(image.rgb.size(), 640u * 400 * 3);
  EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0), 640 * 400 * 3);
}

// --- PNG files -------------------------------------------------------------------

class PngFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("render_test_" + std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a PNG in `format` through libpng's simplified API, as another program would.
  fs::path WriteWithLibpng(const std::string& name, png_uint_32 format, int width, int height,
                           const std::vector<std::uint8_t>& data,
                           const std::vector<std::uint8_t>& colourmap = {}) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colourmap.size() / 3);
    const fs::path path = dir_ / name;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0,
                                        colourmap.empty() ? nullptr : colourmap.data()))
        << image.message;
    return path;
  }

  fs::path dir_;
};

RgbImage Gradient(int width, int height) {
  RgbImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.rgb.push_back(static_cast<std::uint8_t>(x * 37));
      image.rgb.push_back(static_cast<std::uint8_t>(y * 51));
      image.rgb.push_back(static_cast<std::uint8_t>((x ^ y) * 13 + 1));
    }
  }
  return image;
}

TEST_F(PngFileTest, WriteThenReadGivesThePictureBack) {
  for (const auto& [width, height] : {std::pair{7, 5}, {1, 1}, {320, 200}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const RgbImage image = Gradient(width, height);
    const fs::path path = dir_ / "picture.png";
    ASSERT_EQ(WritePng(path, image), "");
    std::string reason;
    const std::optional<RgbImage> back = ReadPng(path, reason);
    ASSERT_TRUE(back.has_value()) << reason;
    EXPECT_EQ(back->width, width);
    EXPECT_EQ(back->height, height);
    EXPECT_EQ(back->rgb, image.rgb);
  }
}

TEST_F(PngFileTest, ReadsOtherPixelFormatsAsRgb) {
  const std::vector<std::uint8_t> grey = {0, 128, 255, 7};
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 0, 250, 251, 252, 255};
  const std::vector<std::uint8_t> colourmap = {10, 20, 30, 200, 100, 50};
  const std::vector<std::uint8_t> indices = {1, 0, 0, 1};
  struct Case {
    const char* name;
    fs::path path;
    int width;
    std::vector<std::uint8_t> rgb;
  };
  const Case cases[] = {
      {"grey",
       WriteWithLibpng("grey.png", PNG_FORMAT_GRAY, 2, 2, grey),
       2,
       {0, 0, 0, 128, 128, 128, 255, 255, 255, 7, 7, 7}},
      {"rgba, alpha dropped",
       WriteWithLibpng("rgba.png", PNG_FORMAT_RGBA, 2, 1, rgba),
       2,
       {1, 2, 3, 250, 251, 252}},
      {"palette",
       WriteWithLibpng("palette.png", PNG_FORMAT_RGB_COLORMAP, 4, 1, indices, colourmap),
       4,
       {200, 100, 50, 10, 20, 30, 10, 20, 30, 200, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    const std::optional<RgbImage> image = ReadPng(c.path, reason);
    ASSERT_TRUE(image.has_value()) << reason;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->rgb, c.rgb);
  }
}

TEST_F(PngFileTest, FailuresSayWhy) {
  const RgbImage image = Gradient(4, 4);
  const std::string missing_dir = WritePng(dir_ / "no_such_dir" / "shot.png", image);
  EXPECT_NE(missing_dir.find("No such file or directory"), std::string::npos) << missing_dir;
  EXPECT_NE(missing_dir.find("shot.png"), std::string::npos) << missing_dir;

  EXPECT_NE(WritePng(dir_ / "bad.png", RgbImage{4, 4, {1, 2, 3}}), "");
  EXPECT_FALSE(fs::exists(dir_ / "bad.png"));

  std::string reason;
  EXPECT_FALSE(ReadPng(dir_ / "absent.png", reason).has_value());
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;

  { std::ofstream(dir_ / "text.png") << "this is not a picture, only some text"; }
  reason.clear();
  EXPECT_FALSE(ReadPng(dir_ / "text.png", reason).has_value());
  EXPECT_NE(reason, "");

  // A file cut short fails inside libpng's pixel reading, after the header was fine.
  const fs::path whole = dir_ / "whole.png";
  ASSERT_EQ(WritePng(whole, Gradient(64, 64)), "");
  fs::resize_file(whole, fs::file_size(whole) / 2);
  reason.clear();
  EXPECT_FALSE(ReadPng(whole, reason).has_value());
  EXPECT_NE(reason, "");
}

}  // namespace
}  // namespace render
