// The terminal front end: the layout and drawing as pure functions, then the
// front end itself in a tmux pane (terminal_child, built beside this test, opens
// it there), its picture read back with capture-pane and the pane's terminal
// settings compared before and after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sixel.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontends/terminal/private/terminal_draw.h"
#include "frontends/terminal/private/terminal_image.h"
#include "frontends/terminal/private/terminal_keys.h"
#include "frontends/terminal/private/terminal_layout.h"
#include "frontends/terminal/private/terminal_mode.h"
#include "frontends/terminal/private/terminal_probe.h"
#include "frontends/terminal/terminal_front_end.h"
#include "render/cp437.h"
#include "tests/support/terminal_screens.h"
#include "tests/support/tmux_session.h"

namespace frontends {

using pc::kGraphicsWidth;
using pc::ScreenSnapshot;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 30s;  // a safety net for waits on the child, never a measure

using test_support::PutText;
using test_support::ShadeText;
using test_support::StatusGraphics;

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::vector<std::string> RowsOf(const CellGrid& grid) {
  std::vector<std::string> rows;
  for (int y = 0; y < grid.height; ++y) {
    std::string row;
    for (int x = 0; x < grid.width; ++x) row += Utf8(grid.at(x, y).glyph);
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

int RowWith(const std::vector<std::string>& rows, const std::string& text) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST(TerminalLayout, GraphicsFitsAndKeepsItsStatusRowsReadable) {
  const ScreenSnapshot screen = StatusGraphics();
  struct Size {
    int columns, rows;
  };
  for (const Size size : {Size{320, 100}, Size{400, 120}, Size{100, 40}, Size{80, 24}, Size{50, 20},
                          Size{80, 10}, Size{20, 6}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const CellGrid grid = LayoutScreen(screen, size.columns, size.rows);
    EXPECT_LE(grid.width, std::min(size.columns, 320));
    EXPECT_LE(grid.height, std::min(size.rows, 100));
    const std::vector<std::string> rows = RowsOf(grid);
    const int size_row = RowWith(rows, "X:140 Y:125");
    const int movie_row = RowWith(rows, "Movie off");
    EXPECT_GE(size_row, 0);
    EXPECT_GT(movie_row, size_row);
    // The ramp shows as half blocks or shaded spaces at the top left, not as nothing.
    EXPECT_NE(grid.at(grid.width / 4, 0).back, grid.at(0, 0).back);
  }
}

TEST(TerminalLayout, TextIsCellForCellInThePcColours) {
  ScreenSnapshot screen = ShadeText();
  PutText(screen, 2, 0, "B", 0x9E);  // blink bit: background stays blue
  const CellGrid grid = LayoutScreen(screen, 100, 40);
  ASSERT_EQ(grid.width, 80);
  ASSERT_EQ(grid.height, 25);
  EXPECT_EQ(RowsOf(grid)[0].substr(0, 19), "Shades \u2591\u2592\u2593\u2588");
  const TerminalCell& label = grid.at(0, 1);
  EXPECT_EQ(label.glyph, U'g');
  EXPECT_EQ(label.fore, render::TextColour(14));
  EXPECT_EQ(label.back, render::TextColour(1));
  EXPECT_EQ(label.fore_index, 14);
  EXPECT_EQ(grid.at(0, 2).back_index, 1);
  EXPECT_EQ(UsedRows(grid), 3);

  const CellGrid clipped = LayoutScreen(screen, 30, 2);
  EXPECT_EQ(clipped.width, 30);
  EXPECT_EQ(clipped.height, 2);
  EXPECT_EQ(LayoutScreen(ScreenSnapshot{.kind = pc::ScreenKind::kBlank}, 80, 24).height, 0);
}

TEST(TerminalDraw, RedrawsOnlyTheCellsThatChanged) {
  const CellGrid before = LayoutScreen(ShadeText(), 80, 25);
  EXPECT_EQ(DrawCells(before, before, ColourDepth::kTrueColour, false), "");

  ScreenSnapshot changed = ShadeText();
  PutText(changed, 2, 5, "Z", 0x1E);
  const CellGrid after = LayoutScreen(changed, 80, 25);
  for (const ColourDepth depth : {ColourDepth::kTrueColour, ColourDepth::kSixteen}) {
    const std::string bytes = DrawCells(before, after, depth, false);
    SCOPED_TRACE(bytes);
    EXPECT_EQ(bytes.rfind("\x1b[3;6H", 0), 0u);  // one move, to row 3 column 6
    EXPECT_EQ(bytes.find('H', 6), std::string::npos);
    EXPECT_EQ(bytes.back(), 'Z');
    EXPECT_NE(
        bytes.find(depth == ColourDepth::kSixteen ? "93;44m" : "38;2;255;255;85;48;2;0;0;170m"),
        std::string::npos);
  }
  EXPECT_EQ(DrawCells(before, after, ColourDepth::kTrueColour, true).rfind("\x1b[0m\x1b[2J", 0),
            0u);
  EXPECT_EQ(
      DrawCells(CellGrid{}, after, ColourDepth::kTrueColour, false).rfind("\x1b[0m\x1b[2J", 0), 0u);
}

// The last picture as lines below the shell's, without moving the cursor: each row its
// cells then normal colours and a new line, down to the last row that shows anything; the
// cells beside the picture in the terminal's own colours, not black. A blank screen (grabvga's
// at its end: spaces on black) is no lines.
TEST(TerminalDraw, LastPictureAsLinesBesideItTheTerminalsColours) {
  const CellGrid grid = LayoutScreen(StatusGraphics(), 100, 10);  // 32 columns of picture
  ASSERT_EQ(grid.width, 40);
  EXPECT_EQ(grid.at(35, 0).back_index, kTerminalDefault);
  EXPECT_NE(grid.at(20, 0).back_index, kTerminalDefault);
  const int rows = UsedRows(grid);
  EXPECT_EQ(rows, grid.height);
  const std::string lines = DrawLines(grid, rows, ColourDepth::kTrueColour);
  EXPECT_EQ(lines.find('H'), std::string::npos) << "a cursor move";
  std::size_t ends = 0;
  for (std::size_t at = 0; (at = lines.find("\x1b[0m\r\n", at)) != std::string::npos; ++at) {
    ++ends;
  }
  EXPECT_EQ(ends, static_cast<std::size_t>(rows));
  EXPECT_NE(lines.find("49m"), std::string::npos) << "no cell in the terminal's background";

  ScreenSnapshot blank;
  for (std::size_t i = 0; i < blank.cells.size(); i += 2) {
    blank.cells[i] = ' ';
    blank.cells[i + 1] = 0x07;
  }
  const CellGrid nothing = LayoutScreen(blank, 80, 25);
  EXPECT_EQ(UsedRows(nothing), 0);
  EXPECT_EQ(DrawLines(nothing, UsedRows(nothing), ColourDepth::kTrueColour), "");
  EXPECT_EQ(UsedRows(LayoutScreen(ShadeText(), 80, 25)), 2);
}

// The 256- and 16-colour half blocks write no 24-bit colour, and each grey becomes the
// nearest grey the terminal has.
TEST(TerminalDraw, FewerColoursGiveTheNearestGreysAndNo24BitColour) {
  struct Nearest {
    render::Rgb8 colour;
    int index256, pc;
  };
  for (const Nearest& n : {Nearest{{0, 0, 0}, 16, 0}, Nearest{{255, 255, 255}, 231, 15},
                           Nearest{{8, 8, 8}, 232, 0}, Nearest{{128, 128, 128}, 244, 7},
                           Nearest{{95, 95, 95}, 59, 8}, Nearest{{238, 238, 238}, 255, 15},
                           Nearest{{250, 250, 250}, 231, 15}, Nearest{{170, 170, 170}, 248, 7},
                           Nearest{{255, 0, 0}, 196, 4}, Nearest{{0, 0, 170}, 19, 1}}) {
    SCOPED_TRACE(std::to_string(n.colour.red) + "," + std::to_string(n.colour.green) + "," +
                 std::to_string(n.colour.blue));
    EXPECT_EQ(Nearest256(n.colour), n.index256);
    EXPECT_EQ(NearestPcColour(n.colour), n.pc);
  }
  const CellGrid grid = LayoutScreen(StatusGraphics(), 80, 25);
  for (const ColourDepth depth : {ColourDepth::k256, ColourDepth::kSixteen}) {
    const std::string bytes = DrawCells(CellGrid{}, grid, depth, true);
    EXPECT_EQ(bytes.find("38;2;"), std::string::npos);
    EXPECT_EQ(bytes.find("48;2;"), std::string::npos);
  }
  // Each cell's colours are written as the nearest of the palette, a grey for a grey.
  const CellGrid one = LayoutScreen(StatusGraphics(), 1, 1);
  const int back = Nearest256(one.at(0, 0).back);
  EXPECT_TRUE(back >= 232 || (back - 16) % 43 == 0) << back;
  EXPECT_NE(
      DrawCells(CellGrid{}, one, ColourDepth::k256, true).find("48;5;" + std::to_string(back)),
      std::string::npos);
}

TEST(TerminalProbe, TakesTheAnswersOutAndKeepsTheKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    TerminalAnswers answers;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"xterm as a VT340",
       {"\x1b[4;400;640t\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c"},
       {true, true, false, 640, 400, 1000, 1000},
       ""},
      {"kitty, split across reads, with keys between",
       {"a\x1b_Gi=31;O", "K\x1b\\b\x1b[4;1200;20", "00t\x1b[?62;c"},
       {true, false, true, 2000, 1200},
       "ab"},
      {"a kitty error, no sixel", {"\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?1;2c"}, {true}, ""},
      {"keys and a sequence still coming", {"x\x1b[A\x1b[?6"}, {}, "x\x1b[A\x1b[?6"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AnswerReader reader;
    for (const std::string& read : test.reads) reader.Feed(read);
    const TerminalAnswers& got = reader.answers();
    EXPECT_EQ(got.answered, test.answers.answered);
    EXPECT_EQ(got.sixel, test.answers.sixel);
    EXPECT_EQ(got.kitty, test.answers.kitty);
    EXPECT_EQ(got.pixel_width, test.answers.pixel_width);
    EXPECT_EQ(got.pixel_height, test.answers.pixel_height);
    EXPECT_EQ(got.image_width, test.answers.image_width);
    EXPECT_EQ(got.image_height, test.answers.image_height);
    EXPECT_EQ(reader.TakeRest(), test.rest);
  }
}

TEST(TerminalProbe, ReadsTheEnvironmentOfTheProcess) {
  // GNU screen started inside tmux: both set their variable.
  const std::pair<const char*, const char*> variables[] = {
      {"TERM", "screen.xterm-256color"},
      {"COLORTERM", "24bit"},
      {"TMUX", "/tmp/tmux-1000/default,4242,0"},
      {"STY", "4343.pts-1.host"},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const auto& [name, value] : variables) {
    const char* before = std::getenv(name);
    saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(name, value, 1);
  }
  const TerminalEnvironment environment = TerminalEnvironment::FromProcess();
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  EXPECT_EQ(environment.term, "screen.xterm-256color");
  EXPECT_EQ(environment.colorterm, "24bit");
  EXPECT_TRUE(environment.tmux);
  EXPECT_TRUE(environment.screen);
}

TEST(TerminalProbe, ChoosesWhatTheTerminalDraws) {
  const TerminalAnswers none, sixel{true, true}, kitty{true, false, true}, both{true, true, true};
  struct Case {
    TerminalEnvironment environment;
    TerminalAnswers answers;
    TerminalGraphics chosen;
  };
  auto environment = [](const char* term, const char* colorterm = "", bool tmux = false,
                        bool screen = false) {
    return TerminalEnvironment{term, colorterm, tmux, screen};
  };
  const TerminalEnvironment xterm = environment("xterm");
  const TerminalEnvironment direct = environment("xterm-256color", "truecolor");
  const TerminalEnvironment tmux = environment("screen", "", true);
  const TerminalEnvironment tmux_direct = environment("tmux-256color", "truecolor");
  const TerminalEnvironment screen = environment("screen.xterm-256color", "truecolor", false, true);
  const TerminalEnvironment linux_console = environment("linux");
  for (const Case& c :
       {Case{xterm, sixel, TerminalGraphics::kSixel}, Case{direct, kitty, TerminalGraphics::kKitty},
        Case{direct, both, TerminalGraphics::kSixel},  // Konsole: its kitty frames do not show
        Case{xterm, none, TerminalGraphics::k256},
        Case{direct, none, TerminalGraphics::kTrueColour},
        Case{tmux, sixel, TerminalGraphics::k256},
        Case{tmux_direct, kitty, TerminalGraphics::kTrueColour},
        Case{screen, sixel, TerminalGraphics::k256},
        // GNU screen inside tmux: screen's stripes, whatever COLORTERM says.
        Case{environment("screen.xterm-256color", "truecolor", true, true), none,
             TerminalGraphics::k256},
        Case{environment("xterm-256color", "24bit"), none, TerminalGraphics::kTrueColour},
        Case{environment("screen"), none, TerminalGraphics::k256},
        Case{linux_console, none, TerminalGraphics::kSixteen}}) {
    SCOPED_TRACE(c.environment.term);
    EXPECT_EQ(ChooseGraphics(TerminalGraphics::kAuto, c.environment, c.answers), c.chosen);
  }
  EXPECT_EQ(ChooseGraphics(TerminalGraphics::k256, direct, kitty), TerminalGraphics::k256);
  // Inside tmux and GNU screen nothing is asked: they would not pass the queries on.
  EXPECT_EQ(TerminalQuery(TerminalGraphics::kAuto, tmux), "");
  EXPECT_EQ(TerminalQuery(TerminalGraphics::kAuto, screen), "");
  EXPECT_EQ(TerminalQuery(TerminalGraphics::k256, xterm), "");
  EXPECT_TRUE(TerminalQuery(TerminalGraphics::kAuto, xterm).ends_with("\x1b[c"));
  // xterm answers the largest sixel image only to the three-parameter read; without it a
  // large window got images wider than 1000 pixels, which xterm drops. The maximum, not the
  // window's size at the start, so that the picture grows with the window.
  for (const TerminalGraphics asked : {TerminalGraphics::kAuto, TerminalGraphics::kSixel}) {
    EXPECT_NE(TerminalQuery(asked, xterm).find("\x1b[?2;4;0S"), std::string::npos);
  }
}

// The alternate screen where TERM names a terminal that has one; the consoles and the old
// DEC terminals have a single screen, and so is a terminal taken to have when TERM is unset.
TEST(TerminalProbe, KnowsWhichTerminalsHaveAnAlternateScreen) {
  for (const auto& [term, has] :
       {std::pair{"xterm-256color", true}, std::pair{"xterm", true}, std::pair{"screen", true},
        std::pair{"tmux-256color", true}, std::pair{"xterm-kitty", true},
        std::pair{"rxvt-unicode-256color", true}, std::pair{"linux", false},
        std::pair{"linux-16color", false}, std::pair{"vt100", false}, std::pair{"vt220", false},
        std::pair{"vt1000", true}, std::pair{"dumb", false}, std::pair{"", false}}) {
    SCOPED_TRACE(term);
    TerminalEnvironment environment;
    environment.term = term;
    EXPECT_EQ(environment.HasAlternateScreen(), has);
  }
}

TEST(TerminalImage, FitsWholeMultiplesAndFindsTheChangedPart) {
  struct Fit {
    int columns, rows;
    CellPixels cell, largest;
    ImagePlace place;
  };
  for (const Fit& f :
       {Fit{100, 40, {10, 20}, {}, {3, 96, 30}}, Fit{200, 60, {10, 20}, {}, {5, 160, 50}},
        Fit{200, 60, {10, 20}, {1000, 1000}, {3, 96, 30}}, Fit{80, 25, {8, 16}, {}, {1, 40, 13}},
        Fit{30, 10, {8, 16}, {}, {}}, Fit{80, 25, {}, {}, {}},
        // A terminal of 16000x4000 cells that says no largest image: at most 4096x4096; one
        // that says more than anyone draws: at most 16384 a side.
        Fit{16000, 4000, {8, 16}, {}, {12, 480, 150}},
        Fit{16000, 4000, {8, 16}, {100000, 100000}, {51, 2040, 638}}}) {
    SCOPED_TRACE(std::to_string(f.columns) + "x" + std::to_string(f.rows));
    EXPECT_EQ(FitImage(f.columns, f.rows, f.cell, f.largest), f.place);
  }
  const ScreenSnapshot before = StatusGraphics();
  ScreenSnapshot after = before;
  EXPECT_TRUE(ChangedPixels(before, after).empty());
  after.pixels[10 * kGraphicsWidth + 45] = 12;
  after.pixels[62 * kGraphicsWidth + 51] = 12;
  const PixelRect changed = ChangedPixels(before, after);
  EXPECT_EQ(changed, (PixelRect{45, 10, 52, 63}));
  // The whole cells the change falls in: from column 13 (pixel 130) and row 1 (pixel 20) to
  // the ends of column 15 and row 9 (a terminal that keeps images by cells, as mlterm does,
  // would keep the rest of a cell that an image covers in part).
  EXPECT_EQ(ScaledPart(changed, 3, {10, 20}), (PixelRect{130, 20, 160, 200}));
  // Not past the picture's own edge, whose last cells it covers in part.
  EXPECT_EQ(ScaledPart({300, 190, 320, 200}, 3, {7, 13}), (PixelRect{896, 559, 960, 600}));
  after.palette[200].red = 1;
  EXPECT_EQ(ChangedPixels(before, after), kWholeScreen);
}

// The cell's size from the text area's pixels; a cell larger than 200 pixels (65535 from
// TIOCGWINSZ, 100000 from CSI 14 t) is no terminal's, and unknown.
TEST(TerminalImage, CellSizeIsUnknownPastTwoHundredPixels) {
  struct Case {
    int width, height, columns, rows;
    CellPixels cell;
  };
  for (const Case& c :
       {Case{1000, 800, 100, 40, {10, 20}}, Case{16000, 4800, 80, 24, {200, 200}},
        Case{16080, 4800, 80, 24, {}}, Case{65535, 65535, 80, 24, {}},
        Case{100000, 100000, 100, 40, {}}, Case{0, 0, 80, 24, {}}, Case{50, 20, 100, 40, {}}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(CellSize(c.width, c.height, c.columns, c.rows), c.cell);
  }
}

// A part of more than 4096x4096 pixels is sent in bands, each of whole cells and whole
// sixel bands but the last, none built past that, together the whole part.
TEST(TerminalImage, ALargePartGoesInBands) {
  for (const auto& [part, cell] : {std::pair{PixelRect{0, 0, 16320, 10200}, CellPixels{8, 16}},
                                   std::pair{PixelRect{80, 40, 5440, 3400}, CellPixels{10, 20}},
                                   std::pair{PixelRect{0, 0, 4096, 4096}, CellPixels{7, 13}}}) {
    SCOPED_TRACE(std::to_string(part.right) + "x" + std::to_string(part.bottom));
    const std::vector<PixelRect> bands = SixelBands(part, cell);
    ASSERT_FALSE(bands.empty());
    int top = part.top;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      const PixelRect& band = bands[i];
      EXPECT_EQ(band.left, part.left);
      EXPECT_EQ(band.right, part.right);
      EXPECT_EQ(band.top, top);
      EXPECT_EQ((band.top - part.top) % cell.height, 0);
      if (i + 1 < bands.size()) {
        EXPECT_EQ((band.bottom - band.top) % 6, 0);
      }
      EXPECT_LE(static_cast<long>(band.right - band.left) * (band.bottom - band.top),
                kLargestBuiltPart);
      top = band.bottom;
    }
    EXPECT_EQ(top, part.bottom);
  }
  EXPECT_EQ(SixelBands({0, 0, 4096, 4096}, {7, 13}).size(), 1u);

  // Drawn as one image a band, each from the cell where its band begins (3060 rows, the
  // whole sixel bands of whole 20-pixel cells that 4096x4096 pixels hold, are 153 cells).
  const std::string bytes = SixelPart(StatusGraphics(), 17, {10, 20}, {0, 0, 5440, 3400});
  std::vector<std::string> moves;
  for (std::size_t at = 0; (at = bytes.find("\x1bP", at)) != std::string::npos; ++at) {
    const std::size_t move = bytes.rfind("\x1b[", at);
    moves.push_back(bytes.substr(move, at - move));
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"\x1b[1;1H", "\x1b[154;1H"}));
}

// A sixel part decodes back to the colour registers' colours, pixel for pixel, within the
// whole percents sixel gives colours in; it is drawn from the cell it begins in, and goes on
// by whole cells until it is whole bands of six rows, or to the picture's bottom: Konsole
// paints the rest of a last band in register 0, which left dashes under the picture and
// black lines through the status rows.
TEST(TerminalImage, SixelDecodesToThePicture) {
  const ScreenSnapshot screen = StatusGraphics();
  struct Case {
    int scale;
    CellPixels cell;
    PixelRect changed;
    std::string move;
    int height;
  };
  for (const Case& c : {Case{3, {10, 20}, {45, 10, 140, 63}, "\x1b[2;14H", 180},
                        Case{2, {8, 17}, {45, 0, 140, 63}, "\x1b[1;12H", 204},
                        Case{2, {8, 17}, {0, 184, 10, 192}, "\x1b[22;1H", 43},
                        Case{2, {8, 17}, {0, 190, 10, 200}, "\x1b[23;1H", 26}}) {
    SCOPED_TRACE(c.move.substr(1));
    const PixelRect part = ScaledPart(c.changed, c.scale, c.cell);
    const std::string bytes = SixelPart(screen, c.scale, c.cell, part);
    ASSERT_EQ(bytes.rfind(c.move, 0), 0u) << bytes.substr(0, 20);
    std::string sixel = bytes.substr(c.move.size());
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                               static_cast<int>(sixel.size()), &pixels, &width, &height, &palette,
                               &colours, nullptr),
              SIXEL_OK);
    EXPECT_EQ(width, part.right - part.left);
    EXPECT_EQ(height, c.height);
    EXPECT_LE(colours, 14);  // only the registers it uses are defined
    int wrong = 0;
    for (int y = 0; y < height && part.top + y < pc::kGraphicsHeight * c.scale; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t reg = screen.pixels[static_cast<std::size_t>(
            (part.top + y) / c.scale * kGraphicsWidth + (part.left + x) / c.scale)];
        const std::uint8_t want = render::Expand6To8(screen.palette[reg].red);
        const unsigned char* got = &palette[3 * pixels[y * width + x]];
        for (int gun = 0; gun < 3; ++gun) wrong += std::abs(got[gun] - want) > 3;
      }
    }
    EXPECT_EQ(wrong, 0);
    free(pixels);
    free(palette);
  }
}

// Kitty: the whole picture once at the top left, then edits of its first frame, each in
// chunks of at most 4096 bytes of base64 with m=1 on all but the last, replies off. Every
// later chunk of an edit says again that it is frame data: kitty 0.26 took them for a new
// image, which replaced the picture. Noise keeps the compressed parts many chunks long.
TEST(TerminalImage, KittyCommandsAreChunkedAndQuiet) {
  ScreenSnapshot screen = StatusGraphics();
  std::uint32_t noise = 1;
  for (std::uint8_t& pixel : screen.pixels) {
    noise = noise * 1103515245u + 12345u;
    pixel = static_cast<std::uint8_t>(noise >> 24);
  }
  for (int i = 0; i < 256; ++i) {
    screen.palette[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                         static_cast<std::uint8_t>((i * 7) & 63)};
  }
  const std::string whole = KittyWhole(screen, 4);
  EXPECT_EQ(whole.rfind("\x1b[1;1H\x1b_Ga=T,i=7013,p=1,C=1,f=24,o=z,s=1280,v=800,q=2,m=", 0), 0u)
      << whole.substr(0, 80);
  const std::string part = KittyPart(screen, 4, {40, 0, 200, 252});
  EXPECT_EQ(part.rfind("\x1b_Ga=f,r=1,i=7013,x=40,y=0,f=24,o=z,s=160,v=252,q=2,m=", 0), 0u);
  for (const auto& [bytes, later_keys] : {std::pair{&whole, std::string("q=2,m=")},
                                          std::pair{&part, std::string("a=f,r=1,q=2,m=")}}) {
    std::size_t at = 0, chunks = 0;
    while ((at = bytes->find("\x1b_G", at)) != std::string::npos) {
      const std::size_t data = bytes->find(';', at) + 1;
      const std::size_t end = bytes->find("\x1b\\", data);
      EXPECT_LE(end - data, 4096u);
      const bool last = bytes->find("\x1b_G", end) == std::string::npos;
      EXPECT_EQ(bytes->substr(data - 4, 3), last ? "m=0" : "m=1");
      if (chunks > 0) {
        EXPECT_EQ(bytes->substr(at + 3, data - 1 - (at + 3)), later_keys + (last ? "0" : "1"));
      }
      ++chunks;
      at = end;
    }
    EXPECT_GE(chunks, 3u);
  }
  EXPECT_EQ(KittyDelete(), "\x1b_Ga=d,d=I,i=7013,q=2\x1b\\");
}

// The handler of `signal` now.
void (*HandlerOf(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// Raw mode handles the signals that end or stop the process, and puts their actions back
// after; a signal the run was started with ignored (under nohup, say) stays ignored.
TEST(TerminalMode, HandlesEndAndStopSignalsButLeavesIgnoredOnesIgnored) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGUSR1, SIGALRM,
                           SIGPIPE, SIGXCPU, SIGTSTP, SIGCONT}) {
    SCOPED_TRACE(strsignal(signal));
    for (const auto before : {SIG_DFL, SIG_IGN}) {
      struct sigaction given {
      }, old{};
      given.sa_handler = before;
      sigemptyset(&given.sa_mask);
      ASSERT_EQ(sigaction(signal, &given, &old), 0);
      std::string error;
      auto mode = TerminalMode::Enter(tty, tty, false, error);
      ASSERT_TRUE(mode) << error;
      if (before == SIG_IGN) {
        EXPECT_EQ(HandlerOf(signal), SIG_IGN) << "no longer ignored";
      } else {
        EXPECT_NE(HandlerOf(signal), SIG_DFL) << "not handled";
      }
      mode.reset();
      EXPECT_EQ(HandlerOf(signal), before) << "not put back";
      sigaction(signal, &old, nullptr);
    }
  }
  ::close(tty);
  ::close(master);
}

// A signal may land inside an escape sequence being written (a long image, say): the reset
// written from its handler must begin with CAN, which ends that sequence, or the terminal
// would take the reset's first bytes as the rest of it.
TEST(TerminalMode, TheResetFromASignalHandlerStartsWithCan) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = ::open(ptsname(master), O_RDWR | O_NOCTTY);  // kept open: the output stays
  ASSERT_GE(tty, 0);
  const std::string cleanup = "\x1b_Ga=d\x1b\\";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    auto mode = TerminalMode::Enter(tty, tty, false, error);
    if (!mode) _exit(1);
    mode->SetCleanup(cleanup);
    raise(SIGUSR1);  // restores the terminal from its handler, then ends the process
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
  // Hide the cursor and autowrap off on the way in, then the way out.
  const std::string entered = "\x1b[?25l\x1b[?7l";
  const std::string reset = "\x18" + cleanup + "\x1b[0m";
  std::string output;
  while (output.size() < entered.size() + reset.size()) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;  // a safety net, never a measure
    char buffer[256];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_TRUE(output.starts_with(entered + reset)) << testing::PrintToString(output);
  ::close(tty);
  ::close(master);
}

class TerminalFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = fs::temp_directory_path() /
           ("terminal_test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The pane's command: the terminal settings before and after the child, and its status;
  // the pane then stays alive (until the server is killed) to be looked at.
  std::string Script(const std::string& scenario) const {
    const std::string dir = test_support::ShellQuote(dir_.string());
    return "cd " + dir + " && stty -g > before; TERMINAL_TEST_DIR=" + dir +
           " TERMINAL_TEST_SCENARIO=" + scenario + " " +
           test_support::ShellQuote(
               (fs::read_symlink("/proc/self/exe").parent_path() / "terminal_child").string()) +
           "; echo $? > status; stty -g > after; exec sleep 300";
  }

  std::string Read(const std::string& name) const {
    return test_support::WaitForFile(dir_ / name, kLimit).value_or("(none)");
  }

  fs::path dir_;
};

TEST_F(TerminalFrontEndTest, ShowsThePictureReadsKeysAndRestoresTheTerminal) {
  test_support::TmuxSession tmux("terminal-test", 100, 40, Script("normal"));
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitForText("Shades \u2591\u2592\u2593\u2588", kLimit));
  EXPECT_TRUE(tmux.WaitForText("grab", kLimit));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "0", kLimit), "0");  // hidden while it runs

  tmux.SendKeys({"Up", "F1", "C-c", "M-x", "C-PageUp", "BSpace", "Enter"});
  const auto movie_row = tmux.WaitForText("Movie off", kLimit);
  ASSERT_TRUE(movie_row);
  const auto size_row = tmux.WaitForText("X:140 Y:125", kLimit);
  ASSERT_TRUE(size_row);
  EXPECT_LT(*size_row, *movie_row);
  EXPECT_EQ(Read("keys1"), "E72 E59 3 E45 E132 8 13");

  // Smaller: everything is drawn again, fitted to 50x16 cells.
  ASSERT_TRUE(tmux.Resize(50, 20));
  EXPECT_TRUE(tmux.WaitFor(
      [](const std::vector<std::string>& rows) {
        return rows.size() == 20 && rows[15].find("Movie off") != std::string::npos &&
               rows[16].empty();
      },
      kLimit));

  tmux.SendKeys({"Escape"});  // alone: told from a sequence by the wait
  EXPECT_EQ(Read("status"), "0\n");
  EXPECT_EQ(Read("keys2"), "27");
  EXPECT_EQ(Read("after"), Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1") << Joined(tmux.Capture());
  // The last picture stays, and what is written afterwards comes below it.
  const std::vector<std::string> rows = tmux.Capture();
  const int kept = RowWith(rows, "Movie off");
  EXPECT_GE(kept, 0);
  EXPECT_GT(RowWith(rows, "terminal_child ended"), kept);
}

TEST_F(TerminalFrontEndTest, RestoresTheTerminalAfterACrashSignal) {
  test_support::TmuxSession tmux("terminal-crash", 100, 40, Script("crash"));
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitForText("Shades", kLimit));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Movie off", kLimit));
  tmux.SendKeys({"Escape"});
  EXPECT_NE(Read("status"), "0\n");
  EXPECT_EQ(Read("keys2"), "27");
  EXPECT_EQ(Read("after"), Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1") << Joined(tmux.Capture());
}

}  // namespace
}  // namespace frontends
