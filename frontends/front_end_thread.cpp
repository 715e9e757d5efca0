#include "frontends/front_end_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pc {
namespace {

// How long CaptureShown waits for the thread's answer before the machine draws the
// snapshot itself.
constexpr auto kCaptureLimit = std::chrono::seconds(10);
// Keys the inbox keeps when the machine does not take them (a PC buffer holds 15).
constexpr std::size_t kInboxKeys = 64;

class FrontEndThread final : public FrontEnd, private KeySink {
 public:
  FrontEndThread() = default;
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

  // Starts the thread and waits until `open` has answered; false (and `error`) when it
  // gave no screen, and the thread has then ended.
  bool Start(OpenScreen open, std::string& error) {
    thread_ = std::thread([this, open = std::move(open)] { Main(open); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_; });
    if (!ended_) return true;
    error = open_error_;
    lock.unlock();
    thread_.join();
    return false;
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
  };

  // KeySink, on the thread: into the inbox.
  void Type(Key key) override { Put({key, false}); }
  void RequestClose() override { Put({Key::Char(27), true}); }
  void Put(Typed typed) {
    {
      const std::lock_guard lock(mutex_);
      if (!typed.close && inbox_.size() >= kInboxKeys) return;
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
    std::unique_ptr<ThreadedScreen> screen;
    std::string error;
    try {
      screen = open(error);
      {
        const std::lock_guard lock(mutex_);
        opened_ = true;
        ended_ = !screen;
        open_error_ = error;
        awake_ = screen.get();
      }
      changed_.notify_all();
      if (screen) Loop(*screen);
    } catch (...) {
      // The run goes on without its screen: nothing is shown, no key comes.
      const std::lock_guard lock(mutex_);
      if (!opened_) open_error_ = "the front end failed as it opened";
    }
    {
      const std::lock_guard lock(mutex_);
      awake_ = nullptr;  // nobody wakes it from now on
    }
    screen.reset();  // on this thread, as it was made
    {
      const std::lock_guard lock(mutex_);
      opened_ = true;
      ended_ = true;
    }
    changed_.notify_all();
  }

  void Loop(ThreadedScreen& screen) {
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
  std::condition_variable changed_;  // opened, ended, keys typed, a capture answered
  // Everything below is guarded by mutex_.
  bool opened_ = false, ended_ = false, stop_ = false;
  ThreadedScreen* awake_ = nullptr;  // the screen, while Wake may be called
  std::string open_error_;
  std::unique_ptr<ScreenSnapshot> pending_ = std::make_unique<ScreenSnapshot>();
  bool fresh_ = false;  // pending_ holds a snapshot not yet drawn
  std::vector<Typed> inbox_;
  std::uint64_t captures_asked_ = 0, captures_answered_ = 0;
  std::optional<RgbImage> capture_;
  // The machine's own, outside the lock.
  std::vector<Typed> taken_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FrontEnd> RunOnOwnThread(OpenScreen open, std::string& error) {
  auto front_end = std::make_unique<FrontEndThread>();
  if (!front_end->Start(std::move(open), error)) return nullptr;
  return front_end;
}

}  // namespace pc
