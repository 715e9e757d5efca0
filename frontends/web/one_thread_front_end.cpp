// StartFrontEnd in the page, which has one thread: the machine calls the screen itself.
// It opens at once (a canvas is there or not), and a failure is told at WaitReady, as
// natively.
#include <optional>
#include <utility>

#include "frontends/front_end_screen.h"

namespace frontends {

using pc::ScreenSnapshot;

namespace {

class OneThreadFrontEnd final : public pc::FrontEnd {
 public:
  OneThreadFrontEnd(const OpenScreen& open, OpenFailed failed) : failed_(std::move(failed)) {
    screen_ = open(error_);
  }

  void WaitReady() override {
    if (screen_ || !failed_) return;
    failed_(error_);    // may throw: then the next WaitReady calls it again
    failed_ = nullptr;  // it did not: the run goes on without a front end
  }

  void Present(const ScreenSnapshot& screen) override {
    if (!screen_) return;
    if (!shown_) shown_ = std::make_unique<ScreenSnapshot>();
    *shown_ = screen;
    screen_->Show(shown_);
  }

  void PollInput(pc::KeySink& keys) override {
    if (screen_) screen_->HandleInput(keys, std::chrono::milliseconds(0));
  }

  void WaitInput(pc::KeySink& keys, std::chrono::milliseconds timeout) override {
    if (screen_) screen_->HandleInput(keys, timeout);
  }

  std::optional<pc::RgbImage> CaptureShown() override {
    return screen_ ? screen_->CaptureShown() : std::nullopt;
  }

 private:
  std::unique_ptr<FrontEndScreen> screen_;
  std::string error_;
  OpenFailed failed_;
  std::unique_ptr<ScreenSnapshot> shown_;  // the snapshot handed to Show, when it gave it back
};

}  // namespace

std::unique_ptr<pc::FrontEnd> StartFrontEnd(OpenScreen open, OpenFailed failed) {
  return std::make_unique<OneThreadFrontEnd>(open, std::move(failed));
}

}  // namespace frontends
