// A front end shows the emulated PC's screen and types its keys. The machine
// calls it at key tests and delays; it never sees the programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/screen_snapshot.h"

namespace pc {

// Where a front end types the keys it receives.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // A key with a character code (Enter 13, Escape 27, Ctrl+letter 1..26, ...).
  virtual void TypeChar(std::uint8_t code) = 0;
  // An extended key: reads as 0, then `scan_code`.
  virtual void TypeExtended(std::uint8_t scan_code) = 0;
  virtual void TypeCtrlBreak() = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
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
