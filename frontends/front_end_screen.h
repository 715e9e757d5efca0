// How every front end is opened and run: it gives a screen (FrontEndScreen) that draws
// snapshots and types keys, and StartFrontEnd makes it the machine's front end. Natively a
// screen runs on a thread of its own, so that the machine never waits for drawing or input
// (front_end_thread.cpp): Present hands over the latest snapshot (a newer one replaces one
// not yet drawn), keys come back through a small locked inbox that PollInput empties, and
// CaptureShown asks the thread for its picture and waits for the answer. In the page the
// machine and the screen share the page's one thread (frontends/web).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/front_end.h"

namespace frontends {

// A front end's screen as its driver calls it: made, called and destroyed on one thread
// only (SDL wants one thread for all of its video and events).
class FrontEndScreen {
 public:
  virtual ~FrontEndScreen() = default;
  // Shows `*screen`. It may keep that snapshot rather than copy it, and leave in `screen`
  // one it is done with, or nullptr, for the driver to fill with a later one.
  virtual void Show(std::unique_ptr<pc::ScreenSnapshot>& screen) = 0;
  // Handles what arrives (window events, terminal input) for up to `timeout`, typing keys
  // into `keys`; returns after `timeout` at the latest, and soon after a Wake.
  virtual void HandleInput(pc::KeySink& keys, std::chrono::milliseconds timeout) = 0;
  // Makes the HandleInput in progress, or else the next one, return soon. Called from the
  // machine's thread (a new snapshot, a capture asked for, the end) while the screen lives.
  virtual void Wake() = 0;
  // How long HandleInput may wait when nothing arrives: the thread looks for a snapshot or a
  // request between waits, and Wake ends a wait, so this bounds only what no event announces
  // (the terminal's size).
  virtual std::chrono::milliseconds LongestWait() const = 0;
  // What it shows now, as FrontEnd::CaptureShown.
  virtual std::optional<pc::RgbImage> CaptureShown() { return std::nullopt; }
};

// Opens a screen, on the thread that will run it: nullptr and a one-line `error` when it
// cannot.
using OpenScreen = std::function<std::unique_ptr<FrontEndScreen>(std::string& error)>;
// Called on the machine's thread, from WaitReady, when `open` gave no screen, with its
// error: returns to go on with no front end, or throws to end the run (and throws again
// when asked again).
using OpenFailed = std::function<void(const std::string& error)>;

// The front end that runs the screen `open` gives. Natively it returns at once and `open`
// runs on the front end's new thread while the machine starts (a window takes as long to
// open as the machine's first capture); WaitReady waits for its answer, so that no key
// acts, and no file is written, before a front end that cannot open has ended the run.
// Snapshots presented meanwhile wait for the screen; the latest is its first picture.
std::unique_ptr<pc::FrontEnd> StartFrontEnd(OpenScreen open, OpenFailed failed);

// As StartFrontEnd, waiting for the answer: nullptr and open's `error` when it gave no
// screen.
std::unique_ptr<pc::FrontEnd> OpenFrontEndNow(OpenScreen open, std::string& error);

}  // namespace frontends
