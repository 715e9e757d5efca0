#include "machine/key_script_runner.h"

#include <limits>
#include <utility>
#include <vector>

#include "machine/console_text.h"
#include "machine/save_file.h"
#include "render/png_file.h"
#include "render/screen_render.h"

namespace machine {

using pc::Ticks;

namespace {

constexpr Ticks kMaxTicks = std::numeric_limits<Ticks>::max();

}  // namespace

KeyScriptRunner::KeyScriptRunner(KeyScript script, ScriptHost& host, bool keep_earlier)
    : script_(std::move(script)), host_(host), saves_(keep_earlier) {}

void KeyScriptRunner::Run() {
  using Kind = KeyToken::Kind;
  while (pos_ < script_.size()) {
    const KeyToken& token = script_[pos_];
    switch (token.kind) {
      case Kind::kShot:
      case Kind::kDump:
      case Kind::kText:
        if (!Save(token)) return;
        ++pos_;
        continue;
      case Kind::kKey:
        // One key at a time: the next waits until the program has taken this one.
        if (host_.KeyPending()) return;
        host_.Keys().Type(token.key);
        ++pos_;
        return;
      case Kind::kIdleTests:
        if (!idle_tests_left_) idle_tests_left_ = token.count;
        if (*idle_tests_left_ > 0) {
          --*idle_tests_left_;
          return;
        }
        idle_tests_left_.reset();
        ++pos_;
        continue;
      case Kind::kIdleMs: {
        const Ticks now = host_.Now();
        if (!deadline_) {
          // A wait past the clock's range lasts for ever, rather than wrapping to none.
          const auto room = static_cast<std::uint64_t>((kMaxTicks - now) / pc::kTicksPerMs);
          deadline_ = token.count > room ? kMaxTicks
                                         : now + static_cast<Ticks>(token.count) * pc::kTicksPerMs;
        }
        if (now < *deadline_) return;
        deadline_.reset();
        ++pos_;
        continue;
      }
    }
  }
}

bool KeyScriptRunner::Save(const KeyToken& token) {
  using Kind = KeyToken::Kind;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (token.kind == Kind::kShot) {
    host_.ShowNow();
    std::optional<pc::RgbImage> shown = host_.CaptureShown();
    auto png = render::EncodePng(shown ? *shown : render::RenderScreen(host_.Snapshot()), error);
    if (png) bytes = std::move(*png);
  } else {
    const pc::ScreenSnapshot screen = host_.Snapshot();
    if (token.kind == Kind::kDump) {
      // Video memory as the mode uses it: the mode 13h screen, or all of text memory.
      if (screen.mode == pc::kMode13h) {
        bytes.assign(screen.pixels.begin(), screen.pixels.begin() + pc::kGraphicsScreenBytes);
      } else {
        bytes.assign(screen.cells.begin(), screen.cells.end());
      }
    } else {
      for (const std::string& line : ConsoleTextLines(screen)) {
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back('\n');
      }
    }
  }
  if (error.empty()) error = saves_.Save(token.path, bytes);
  if (error.empty()) return true;
  host_.SaveFailed(KeyTokenName(token) + ": " + error);
  return false;
}

}  // namespace machine
