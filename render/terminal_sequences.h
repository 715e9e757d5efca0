// The control sequences written to a terminal (ECMA-48, DEC private modes, xterm's and
// kitty's extensions), each named once: the terminal front end and grabmovie's progress bar
// write these names, never raw escape bytes.
#pragma once

#include <string>
#include <string_view>

namespace render::terminal {

inline constexpr char kEsc = '\x1b';
// Control Sequence Introducer: the start of every CSI sequence below.
inline constexpr std::string_view kCsi = "\x1b[";
// String Terminator: ends an APC or DCS string (an image command, an answer).
inline constexpr std::string_view kStringTerminator = "\x1b\\";
// CAN: ends whatever sequence a write that was cut short left open.
inline constexpr char kCancel = '\x18';

// Normal colours and attributes (SGR 0).
inline constexpr std::string_view kResetColours = "\x1b[0m";
// The whole screen erased to the current background.
inline constexpr std::string_view kClearScreen = "\x1b[2J";
// The cursor to the top left cell.
inline constexpr std::string_view kCursorHome = "\x1b[H";
// The rest of the cursor's line erased.
inline constexpr std::string_view kEraseToLineEnd = "\x1b[K";
// Normal colours, then the whole screen erased in them: the terminal's own background.
inline constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";

inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Autowrap off lets the bottom right cell be drawn without scrolling.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// The alternate screen (mode 1049): the cursor saved and a clear screen of its own on the
// way in; the normal screen and the cursor back as they were on the way out.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// Queries, each answered as a CSI sequence: the text area in pixels (CSI 14 t), the largest
// sixel image (XTSMGRAPHICS, item 2 action 4; action 1 gives xterm's window at the start,
// which held the picture at that size after the window grew; xterm takes it only with all
// three parameters, and ignores "?2;1S"), and the primary device attributes, which every
// terminal answers.
inline constexpr std::string_view kPixelSizeQuery = "\x1b[14t";
inline constexpr std::string_view kGraphicsSizeQuery = "\x1b[?2;4;0S";
inline constexpr std::string_view kAttributesQuery = "\x1b[c";

// A kitty graphics command: this, its keys and payload, then kStringTerminator.
inline constexpr std::string_view kKittyGraphics = "\x1b_G";

// The cursor to `column`, `row` (from 0, 0 at the top left).
inline std::string CursorTo(int column, int row) {
  return std::string(kCsi) + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace render::terminal
