// What the terminal can draw: its answers to a few queries (primary device attributes,
// the kitty graphics query, the text area's size in pixels) and its environment (TERM,
// COLORTERM, tmux, GNU screen), and from them how mode 13h is drawn. The parsing and the
// choice are pure; AskTerminal does the I/O.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "frontends/terminal/terminal_front_end.h"

namespace frontends {

struct TerminalAnswers {
  bool answered = false;  // the primary device attributes came back: the rest is in too
  bool sixel = false;     // they include 4, sixel graphics
  bool kitty = false;     // the kitty graphics query was answered OK
  int pixel_width = 0, pixel_height = 0;  // the text area, from CSI 14 t; 0 when unknown
  int image_width = 0, image_height = 0;  // the largest sixel image (XTSMGRAPHICS); 0: unknown
};

// Takes the answers out of the bytes the terminal sends back, read by read, and keeps the
// rest (keys typed meanwhile) in order.
class AnswerReader {
 public:
  void Feed(std::string_view bytes);
  const TerminalAnswers& answers() const { return answers_; }
  // The bytes that were no answer, and those of an answer still incomplete.
  std::string TakeRest();

 private:
  std::string held_;
  std::string rest_;
  TerminalAnswers answers_;
};

struct TerminalEnvironment {
  std::string term;       // TERM
  std::string colorterm;  // COLORTERM
  bool tmux = false;      // TMUX is set
  bool screen = false;    // STY is set
  static TerminalEnvironment FromProcess();
  // Inside tmux or GNU screen, which pass neither images nor the queries through.
  bool Multiplexed() const;
  // Whether the terminal has an alternate screen (xterm and its kind, tmux, GNU screen,
  // kitty, VTE, Konsole: all but the consoles and the old DEC terminals that TERM names).
  bool HasAlternateScreen() const;
};

// The bytes that ask what `graphics` needs to know: the kitty query (for kAuto), the text
// area's pixel size and the largest sixel image (for images), and last the device attributes, which
// every terminal answers, so that their answer ends the others. Empty when nothing need be asked.
std::string TerminalQuery(TerminalGraphics graphics, const TerminalEnvironment& environment);

// What to draw with: `asked` unless it is kAuto; then images where the terminal says it
// draws them, else the half blocks that its environment says work.
TerminalGraphics ChooseGraphics(TerminalGraphics asked, const TerminalEnvironment& environment,
                                const TerminalAnswers& answers);

// Writes `query` to `out_fd` and reads `in_fd` (raw, non-blocking) until the answers are
// in or `limit` has passed. Keys typed meanwhile go to `typed`.
TerminalAnswers AskTerminal(int in_fd, int out_fd, const std::string& query,
                            std::chrono::milliseconds limit, std::string& typed);

// How long AskTerminal waits for a terminal that never answers.
inline constexpr std::chrono::milliseconds kQueryLimit{150};

}  // namespace frontends
