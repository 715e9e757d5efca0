// A front end shows the emulated PC's screen and types its keys. The machine
// calls it at key tests and delays, from its own thread, and never waits for it to draw;
// it never sees the programs.
#pragma once

#include <chrono>
#include <optional>

#include "pc/keyboard.h"
#include "pc/screen_snapshot.h"

namespace pc {

// Where a front end types the keys it receives.
class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void Type(Key key) = 0;
  // The user asked to close the front end (the window's close button): Escape, typed at
  // once even while the key script runs.
  virtual void RequestClose() { Type(Key::Char(27)); }
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Waits until it shows and takes keys. The machine calls it once, at the program's first
  // key test or delay, before the key script acts there, and counts the time it took as
  // start-up, not machine time. One that cannot open may throw to end the run.
  virtual void WaitReady() {}
  // Shows `screen`. Called at most 60 times a second, and only when the screen changed.
  virtual void Present(const ScreenSnapshot& screen) = 0;
  // Types into `keys` what arrived since the last call; does not wait.
  virtual void PollInput(KeySink& keys) = 0;
  // As PollInput, but waits up to `timeout` for something to arrive.
  virtual void WaitInput(KeySink& keys, std::chrono::milliseconds timeout) = 0;
  // The screen as this front end shows it, for the key script's shot:; nullopt when the
  // front end shows no picture of its own (the machine then draws the snapshot itself).
  virtual std::optional<RgbImage> CaptureShown() { return std::nullopt; }
};

}  // namespace pc
