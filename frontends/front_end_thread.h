// A front end on a thread of its own, so that the machine never waits for drawing or
// input: Present hands over the latest snapshot (a newer one replaces one not yet drawn),
// keys come back through a small locked inbox that PollInput empties, and CaptureShown
// asks the thread for its picture and waits for the answer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/front_end.h"

namespace pc {

// The front end as its own thread drives it: it is made, called and destroyed on that
// thread only (SDL wants one thread for all of its video and events).
class ThreadedScreen {
 public:
  virtual ~ThreadedScreen() = default;
  // Shows `*screen`. It may keep that snapshot rather than copy it, and leave in `screen`
  // one it is done with, or nullptr, for the thread to fill with a later one.
  virtual void Show(std::unique_ptr<ScreenSnapshot>& screen) = 0;
  // Handles what arrives (window events, terminal input) for up to `timeout`, typing keys
  // into `keys`; returns after `timeout` at the latest, and soon after a Wake.
  virtual void HandleInput(KeySink& keys, std::chrono::milliseconds timeout) = 0;
  // Makes the HandleInput in progress, or else the next one, return soon. Called from the
  // machine's thread (a new snapshot, a capture asked for, the end) while the screen lives.
  virtual void Wake() = 0;
  // How long HandleInput may wait when nothing arrives: the thread looks for a snapshot or a
  // request between waits, and Wake ends a wait, so this bounds only what no event announces
  // (the terminal's size).
  virtual std::chrono::milliseconds LongestWait() const = 0;
  // What it shows now, as FrontEnd::CaptureShown.
  virtual std::optional<RgbImage> CaptureShown() { return std::nullopt; }
};

// Opens a screen on a new thread with `open`, which gives nullptr and a one-line `error`
// when it cannot. The front end returned runs it there until it is destroyed; nullptr
// (and open's error) when open failed.
using OpenScreen = std::function<std::unique_ptr<ThreadedScreen>(std::string& error)>;
std::unique_ptr<FrontEnd> RunOnOwnThread(OpenScreen open, std::string& error);

}  // namespace pc
