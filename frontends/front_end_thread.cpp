// StartFrontEnd with threads: the screen opens, draws and takes input on a thread of its
// own (front_end_screen.h).
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "frontends/front_end_screen.h"

namespace frontends {

using pc::FrontEnd;
using pc::Key;
using pc::KeySink;
using pc::RgbImage;
using pc::ScreenSnapshot;

namespace {

// How long CaptureShown waits for the thread's answer before the machine draws the
// snapshot itself.
constexpr auto kCaptureLimit = std::chrono::seconds(10);
// Keys the inbox keeps when the machine does not take them (a PC buffer holds 15). Past
// them, as in the PC's buffer, a key that ends the programs (Escape, Ctrl+Break) takes the
// place of the newest ordinary key, and a close request is kept too, so that a long paste
// that ends in Escape still ends the program, and none of them is lost.
constexpr std::size_t kInboxKeys = 64;

class FrontEndThread final : public FrontEnd, private KeySink {
 public:
  FrontEndThread(OpenScreen open, OpenFailed failed) : failed_(std::move(failed)) {
    thread_ = std::thread([this, open = std::move(open)] { Main(open); });
  }
  ~FrontEndThread() override {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      WakeLocked();
    }
    if (thread_.joinable()) thread_.join();
  }
  FrontEndThread(const FrontEndThread&) = delete;
  FrontEndThread& operator=(const FrontEndThread&) = delete;

  void WaitReady() override {
    std::string error;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return answered_; });
      if (!open_failed_ || !failed_) return;
      error = open_error_;
    }
    failed_(error);     // may throw: then the next WaitReady calls it again
    failed_ = nullptr;  // it did not: the run goes on without a front end
  }

  void Present(const ScreenSnapshot& screen) override {
    const std::lock_guard lock(mutex_);
    *pending_ = screen;
    // A snapshot not yet taken has woken the thread already.
    if (!fresh_) WakeLocked();
    fresh_ = true;
  }

  void PollInput(KeySink& keys) override {
    {
      const std::lock_guard lock(mutex_);
      taken_.swap(inbox_);
    }
    for (const Typed& typed : taken_) {
      if (typed.close) {
        keys.RequestClose();
      } else {
        keys.Type(typed.key);
      }
    }
    taken_.clear();
  }

  void WaitInput(KeySink& keys, std::chrono::milliseconds timeout) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, timeout, [&] { return !inbox_.empty() || ended_; });
    }
    PollInput(keys);
  }

  std::optional<RgbImage> CaptureShown() override {
    std::unique_lock lock(mutex_);
    if (ended_) return std::nullopt;
    const std::uint64_t request = ++captures_asked_;
    WakeLocked();
    if (!changed_.wait_for(lock, kCaptureLimit,
                           [&] { return captures_answered_ >= request || ended_; }) ||
        captures_answered_ < request) {
      return std::nullopt;
    }
    return std::move(capture_);
  }

 private:
  struct Typed {
    Key key;
    bool close = false;
    bool EndsPrograms() const {
      return close || key == Key::Char(27) || key.kind == Key::Kind::kCtrlBreak;
    }
  };

  // KeySink, on the thread: into the inbox.
  void Type(Key key) override { Put({key, false}); }
  void RequestClose() override { Put({Key::Char(27), true}); }
  void Put(Typed typed) {
    {
      const std::lock_guard lock(mutex_);
      if (inbox_.size() >= kInboxKeys) {
        if (!typed.EndsPrograms()) return;
        // An ending key takes the newest ordinary key's place, if one is left; a close
        // request, no key's. Either way every one gets through, in order.
        const auto ordinary = std::find_if(inbox_.rbegin(), inbox_.rend(),
                                           [](const Typed& t) { return !t.EndsPrograms(); });
        if (!typed.close && ordinary != inbox_.rend()) inbox_.erase(std::next(ordinary).base());
      }
      inbox_.push_back(typed);
    }
    changed_.notify_all();
  }

  // Under mutex_: wakes the thread from its wait for input.
  void WakeLocked() {
    if (awake_ != nullptr) awake_->Wake();
  }

  void Main(const OpenScreen& open) {
    pthread_setname_np(pthread_self(), "front end");
    std::unique_ptr<FrontEndScreen> screen;
    std::string error;
    try {
      screen = open(error);
    } catch (...) {
      error = "the front end failed as it opened";
    }
    {
      const std::lock_guard lock(mutex_);
      answered_ = true;
      open_failed_ = ended_ = !screen;
      open_error_ = error;
      awake_ = screen.get();
    }
    changed_.notify_all();
    if (!screen) return;
    try {
      Loop(*screen);
    } catch (...) {
      // The run goes on without its screen: nothing is shown, no key comes.
    }
    {
      const std::lock_guard lock(mutex_);
      awake_ = nullptr;  // nobody wakes it from now on
    }
    screen.reset();  // on this thread, as it was made
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  void Loop(FrontEndScreen& screen) {
    auto drawing = std::make_unique<ScreenSnapshot>();
    for (;;) {
      bool draw = false, capture = false, stop = false;
      {
        const std::lock_guard lock(mutex_);
        stop = stop_;
        if (fresh_) {
          std::swap(drawing, pending_);
          fresh_ = false;
          draw = true;
        }
        capture = captures_asked_ > captures_answered_;
      }
      // The latest snapshot first, so that a capture shows it, and the last one stays shown.
      if (draw) {
        screen.Show(drawing);
        if (!drawing) drawing = std::make_unique<ScreenSnapshot>();  // it kept the first
      }
      if (stop) return;
      if (capture) {
        std::optional<RgbImage> shown = screen.CaptureShown();
        {
          const std::lock_guard lock(mutex_);
          capture_ = std::move(shown);
          captures_answered_ = captures_asked_;
        }
        changed_.notify_all();
      }
      screen.HandleInput(*this, screen.LongestWait());
    }
  }

  std::mutex mutex_;
  // Answered, ended, keys typed, a capture answered.
  std::condition_variable changed_;
  // Everything below is guarded by mutex_.
  bool answered_ = false;     // open has answered
  bool open_failed_ = false;  // with no screen, for open_error_
  bool ended_ = false, stop_ = false;
  FrontEndScreen* awake_ = nullptr;  // the screen, while Wake may be called
  std::string open_error_;
  std::unique_ptr<ScreenSnapshot> pending_ = std::make_unique<ScreenSnapshot>();
  bool fresh_ = false;  // pending_ holds a snapshot not yet drawn
  std::vector<Typed> inbox_;
  std::uint64_t captures_asked_ = 0, captures_answered_ = 0;
  std::optional<RgbImage> capture_;
  // The machine's own, outside the lock.
  OpenFailed failed_;  // nullptr once called and returned
  std::vector<Typed> taken_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FrontEnd> StartFrontEnd(OpenScreen open, OpenFailed failed) {
  return std::make_unique<FrontEndThread>(std::move(open), std::move(failed));
}

std::unique_ptr<FrontEnd> OpenFrontEndNow(OpenScreen open, std::string& error) {
  std::optional<std::string> failure;
  auto front_end = StartFrontEnd(std::move(open), [&](const std::string& why) { failure = why; });
  front_end->WaitReady();
  if (!failure) return front_end;
  error = *failure;
  return nullptr;
}

}  // namespace frontends
