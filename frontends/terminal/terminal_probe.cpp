// Terminal queries and the choice of drawing. Every terminal answers the primary device
// attributes, and in order, so their answer is the sign that the others (if any) are in:
// a terminal that ignores the kitty query or CSI 14 t costs no wait, and one that answers
// nothing costs kQueryLimit once, at start.
#include "frontends/terminal/private/terminal_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "frontends/terminal/private/terminal_mode.h"
#include "render/terminal_sequences.h"

namespace frontends {

namespace terminal = render::terminal;

namespace {

using terminal::kAttributesQuery;
using terminal::kEsc;
using terminal::kGraphicsSizeQuery;
using terminal::kPixelSizeQuery;
// The kitty query: image id 31, whose answer names it.
constexpr std::string_view kKittyQueryKeys = "i=31,s=1,v=1,a=q,t=d,f=24;AAAA";
constexpr std::string_view kKittyAnswer = "Gi=31";

std::string KittyQuery() {
  return std::string(terminal::kKittyGraphics) + std::string(kKittyQueryKeys) +
         std::string(terminal::kStringTerminator);
}

// The numbers of a CSI parameter list such as "4;1200;2000" (a leading '?' skipped).
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers(1, 0);
  for (const char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 100000);
    }
  }
  return numbers;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void AnswerReader::Feed(std::string_view bytes) {
  held_.append(bytes);
  std::size_t pos = 0;
  while (pos < held_.size()) {
    const std::string_view rest = std::string_view(held_).substr(pos);
    if (rest[0] != kEsc) {
      rest_ += rest[0];
      ++pos;
      continue;
    }
    if (rest.size() < 2) break;
    if (rest[1] == '[') {
      std::size_t end = 2;
      while (end < rest.size() && rest[end] >= 0x20 && rest[end] < 0x40) ++end;
      if (end == rest.size()) break;
      const std::string_view params = rest.substr(2, end - 2);
      const char final = rest[end];
      if (final == 'c' && params.starts_with('?')) {
        answers_.answered = true;
        for (const int attribute : Numbers(params.substr(1))) {
          if (attribute == 4) answers_.sixel = true;
        }
      } else if (final == 'S' && params.starts_with("?2;0;")) {
        const std::vector<int> numbers = Numbers(params.substr(1));
        if (numbers.size() == 4) {
          answers_.image_width = numbers[2];
          answers_.image_height = numbers[3];
        }
      } else if (final == 't' && params.starts_with("4;")) {
        const std::vector<int> numbers = Numbers(params);
        if (numbers.size() == 3) {
          answers_.pixel_height = numbers[1];
          answers_.pixel_width = numbers[2];
        }
      } else {
        rest_.append(rest.substr(0, end + 1));  // a key, for the key decoder
      }
      pos += end + 1;
      continue;
    }
    if (rest[1] == '_') {
      const std::size_t end = rest.find(terminal::kStringTerminator, 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = rest.substr(2, end - 2);
      if (body.starts_with(kKittyAnswer) && body.find(";OK") != std::string_view::npos) {
        answers_.kitty = true;
      }
      pos += end + 2;
      continue;
    }
    rest_ += rest[0];
    ++pos;
  }
  held_.erase(0, pos);
}

std::string AnswerReader::TakeRest() {
  std::string rest = std::move(rest_) + held_;
  rest_.clear();
  held_.clear();
  return rest;
}

TerminalEnvironment TerminalEnvironment::FromProcess() {
  auto text = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  TerminalEnvironment environment;
  environment.term = text("TERM");
  environment.colorterm = text("COLORTERM");
  environment.tmux = !text("TMUX").empty();
  environment.screen = !text("STY").empty();
  return environment;
}

bool TerminalEnvironment::Multiplexed() const {
  // Over ssh from inside them only TERM tells.
  return tmux || screen || StartsWith(term, "screen") || StartsWith(term, "tmux");
}

bool TerminalEnvironment::HasAlternateScreen() const {
  // TERM's names for terminals with a single screen; a terminal TERM does not name is
  // taken to have one, as every terminal emulator in use has.
  static constexpr std::string_view kSingleScreen[] = {"linux", "dumb",  "vt52", "vt100",
                                                       "vt102", "vt220", "ansi", "cons25"};
  if (term.empty()) return false;
  for (const std::string_view name : kSingleScreen) {
    if (term == name || (StartsWith(term, name) && term[name.size()] == '-')) return false;
  }
  return true;
}

std::string TerminalQuery(TerminalGraphics graphics, const TerminalEnvironment& environment) {
  switch (graphics) {
    case TerminalGraphics::kAuto:
      if (environment.Multiplexed()) return "";
      return KittyQuery() + std::string(kPixelSizeQuery) + std::string(kGraphicsSizeQuery) +
             std::string(kAttributesQuery);
    case TerminalGraphics::kSixel:
    case TerminalGraphics::kKitty:
      return std::string(kPixelSizeQuery) + std::string(kGraphicsSizeQuery) +
             std::string(kAttributesQuery);
    default:
      return "";
  }
}

TerminalGraphics ChooseGraphics(TerminalGraphics asked, const TerminalEnvironment& environment,
                                const TerminalAnswers& answers) {
  if (asked != TerminalGraphics::kAuto) return asked;
  const std::string& term = environment.term;
  // Screen inside tmux or tmux inside screen: screen's rules hold for both.
  const bool in_tmux = !environment.screen && (environment.tmux || StartsWith(term, "tmux"));
  if (!environment.Multiplexed()) {
    // The kitty protocol scales and updates in place; sixel is sent scaled. A terminal that
    // says it draws both gets sixel: Konsole (22.12) answers the kitty query but ignores the
    // frame edits that carry every picture after the first, which froze the picture.
    if (answers.sixel) return TerminalGraphics::kSixel;
    if (answers.kitty) return TerminalGraphics::kKitty;
  } else if (!in_tmux) {
    // GNU screen 4 drops 24-bit colours, and maps 256 colours to what its terminal has.
    return TerminalGraphics::k256;
  }
  if (environment.colorterm == "truecolor" || environment.colorterm == "24bit") {
    return TerminalGraphics::kTrueColour;
  }
  if (in_tmux || term.find("256color") != std::string::npos ||
      term.find("direct") != std::string::npos || StartsWith(term, "xterm")) {
    return TerminalGraphics::k256;
  }
  return TerminalGraphics::kSixteen;
}

TerminalAnswers AskTerminal(int in_fd, int out_fd, const std::string& query,
                            std::chrono::milliseconds limit, std::string& typed) {
  AnswerReader reader;
  if (query.empty() || !WriteAll(out_fd, query.data(), query.size())) return {};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reader.answers().answered) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{in_fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[256];
    const ssize_t count = read(in_fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
  typed += reader.TakeRest();
  return reader.answers();
}

}  // namespace frontends
