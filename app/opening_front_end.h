// A front end that opens on a thread of its own while the machine starts: a window
// takes tens of milliseconds to open, as long as the machine's first capture, so the
// first picture comes sooner when the two overlap. The machine waits for it at the first
// key test (WaitReady), so that no key acts, and no file is written, before a front end
// that cannot open has ended the run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "pc/front_end.h"

namespace pc {

// Thrown from the machine's calls when a front end could not open and the run must end; its
// text is the one line to say why.
struct FrontEndFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OpeningFrontEnd final : public FrontEnd {
 public:
  // Gives the front end, or nullptr with a one-line `error` (empty: none wanted here).
  using Open = std::function<std::unique_ptr<FrontEnd>(std::string& error)>;
  // Called on the machine's thread when `open` gave none: the front end to go on with, or
  // nullptr for none, or it throws FrontEndFailed.
  using Failed = std::function<std::unique_ptr<FrontEnd>(const std::string& error)>;

  // Starts `open` on a thread of its own, or runs it at once when no thread can start.
  OpeningFrontEnd(Open open, Failed failed);
  ~OpeningFrontEnd() override;  // waits for `open`, and closes what it opened
  OpeningFrontEnd(const OpeningFrontEnd&) = delete;
  OpeningFrontEnd& operator=(const OpeningFrontEnd&) = delete;

  void WaitReady() override { Opened(); }
  void Present(const ScreenSnapshot& screen) override;  // never waits for the opening
  void PollInput(KeySink& keys) override;
  void WaitInput(KeySink& keys, std::chrono::milliseconds timeout) override;
  std::optional<RgbImage> CaptureShown() override;

 private:
  // The front end to call, once `open` has answered (waiting for it); nullptr for none.
  FrontEnd* Opened();

  Failed failed_;
  // Written by the opener until `done_`; once settled, the front end in use (or what
  // `failed_` gave instead).
  std::unique_ptr<FrontEnd> opened_;
  std::string error_;  // the opener's, likewise
  std::atomic<bool> done_{false};
  std::thread opener_;
  bool settled_ = false;  // the opener is joined and `failed_` called if it had to be
  std::optional<ScreenSnapshot> early_;  // presented before the opening had answered
};

}  // namespace pc
