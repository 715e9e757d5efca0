#include "app/opening_front_end.h"

#include <system_error>
#include <utility>

namespace pc {

OpeningFrontEnd::OpeningFrontEnd(Open open, Failed failed) : failed_(std::move(failed)) {
  auto run = [this, open = std::move(open)] {
    try {
      opened_ = open(error_);
    } catch (...) {
      opened_.reset();
      error_ = "the front end failed as it opened";
    }
    done_.store(true, std::memory_order_release);
  };
  try {
    opener_ = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had (a build without threads, or no memory for one): here
  }
}

OpeningFrontEnd::~OpeningFrontEnd() {
  if (opener_.joinable()) opener_.join();
}

FrontEnd* OpeningFrontEnd::Opened() {
  if (settled_) return opened_.get();
  if (opener_.joinable()) opener_.join();
  if (!opened_) opened_ = failed_(error_);  // may throw: then asked again, and throws again
  settled_ = true;
  if (opened_ && early_) opened_->Present(*early_);
  early_.reset();
  return opened_.get();
}

void OpeningFrontEnd::Present(const ScreenSnapshot& screen) {
  if (!settled_ && !done_.load(std::memory_order_acquire)) {
    early_ = screen;  // shown once it has opened
    return;
  }
  if (FrontEnd* front_end = Opened()) front_end->Present(screen);
}

void OpeningFrontEnd::PollInput(KeySink& keys) {
  if (FrontEnd* front_end = Opened()) front_end->PollInput(keys);
}

void OpeningFrontEnd::WaitInput(KeySink& keys, std::chrono::milliseconds timeout) {
  if (FrontEnd* front_end = Opened()) {
    front_end->WaitInput(keys, timeout);
  } else {
    std::this_thread::sleep_for(timeout);  // as the machine waits with no front end
  }
}

std::optional<RgbImage> OpeningFrontEnd::CaptureShown() {
  FrontEnd* front_end = Opened();
  return front_end ? front_end->CaptureShown() : std::nullopt;
}

}  // namespace pc
