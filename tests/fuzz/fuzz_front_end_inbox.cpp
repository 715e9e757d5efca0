// Fuzz target: the inbox between a front end's own thread and the machine, through the
// public interface: a screen on its thread types bursts of keys (the ending keys Escape and
// Ctrl+Break and the window's close request among ordinary ones), and the machine empties
// the inbox between some of them. Whatever the bursts, every ending key and close request
// must get through, once and in order; the rest come through in order or are dropped, never
// made up or doubled; and no key is dropped while the inbox holds no more than 64.
//
// Input: a list of steps. A byte of 0xF0 or more empties the inbox (PollInput, or for odd
// bytes WaitInput without waiting). A smaller byte B starts a burst of B + 1 ordinary keys;
// the next byte is the number of ending keys put in it (up to 7), then one byte for each:
// its low six bits where it goes, counted back from the burst's end in 64ths of the burst
// (0 the last key), its top two bits which (Escape, Ctrl+Break, close, Escape).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontends/front_end_screen.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

constexpr std::size_t kInboxKeys = 64;  // what the inbox may drop beyond
constexpr std::uint8_t kEmptyInbox = 0xF0;
constexpr std::size_t kMaxEndingKeys = 7;

// A key as typed, or a close request.
struct Typed {
  pc::Key key;
  bool close = false;
  bool Ending() const { return close || key == pc::Key::Char(27) || key == pc::Key::CtrlBreak(); }
  friend bool operator==(const Typed&, const Typed&) = default;
};

// Between the fuzzer's thread and the screen's: the burst to type, and whether it is typed.
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Typed> burst;  // typed and cleared by the screen
  bool woken = false;
};

class BurstScreen final : public frontends::FrontEndScreen {
 public:
  explicit BurstScreen(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  void Show(std::unique_ptr<pc::ScreenSnapshot>&) override {}
  void HandleInput(pc::KeySink& keys, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(channel_->mutex);
    channel_->changed.wait_for(lock, timeout,
                               [&] { return !channel_->burst.empty() || channel_->woken; });
    channel_->woken = false;
    for (const Typed& typed : channel_->burst) {
      if (typed.close) {
        keys.RequestClose();
      } else {
        keys.Type(typed.key);
      }
    }
    channel_->burst.clear();
    channel_->changed.notify_all();
  }
  void Wake() override {
    const std::lock_guard lock(channel_->mutex);
    channel_->woken = true;
    channel_->changed.notify_all();
  }
  std::chrono::milliseconds LongestWait() const override { return std::chrono::seconds(5); }

 private:
  std::shared_ptr<Channel> channel_;
};

// The machine's side: what the inbox hands over.
class Received final : public pc::KeySink {
 public:
  void Type(pc::Key key) override { keys.push_back({key, false}); }
  void RequestClose() override { keys.push_back({pc::Key::Char(27), true}); }
  std::vector<Typed> keys;
};

std::vector<Typed> Ending(const std::vector<Typed>& keys) {
  std::vector<Typed> ending;
  for (const Typed& typed : keys) {
    if (typed.Ending()) ending.push_back(typed);
  }
  return ending;
}

bool Subsequence(const std::vector<Typed>& part, const std::vector<Typed>& whole) {
  std::size_t at = 0;
  for (const Typed& typed : whole) {
    if (at < part.size() && part[at] == typed) ++at;
  }
  return at == part.size();
}

// What one emptying of the inbox must hand over, of the keys typed since the last.
void CheckHandedOver(const std::vector<Typed>& received, const std::vector<Typed>& sent) {
  Check(Subsequence(received, sent));
  Check(Ending(received) == Ending(sent));
  if (sent.size() <= kInboxKeys) Check(received == sent);
}

// Ordinary keys, different from one to the next: printable characters and extended keys.
pc::Key Ordinary(std::size_t n) {
  const std::size_t k = n % 160;
  return k < 95 ? pc::Key::Char(static_cast<std::uint8_t>(32 + k))
                : pc::Key::Extended(static_cast<std::uint8_t>(k - 95 + 1));
}

Typed EndingKey(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return {pc::Key::CtrlBreak(), false};
    case 2:
      return {pc::Key::Char(27), true};
    default:
      return {pc::Key::Char(27), false};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto channel = std::make_shared<Channel>();
  std::string error;
  std::unique_ptr<pc::FrontEnd> front_end = frontends::OpenFrontEndNow(
      [channel](std::string&) { return std::make_unique<BurstScreen>(channel); }, error);
  Check(front_end != nullptr);

  std::vector<Typed> sent;  // since the inbox was last emptied
  std::size_t ordinary = 0;
  auto empty_inbox = [&](bool wait) {
    Received received;
    if (wait) {
      front_end->WaitInput(received, std::chrono::milliseconds(0));
    } else {
      front_end->PollInput(received);
    }
    CheckHandedOver(received.keys, sent);
    sent.clear();
  };
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t step = data[at++];
    if (step >= kEmptyInbox) {
      empty_inbox(step % 2 != 0);
      continue;
    }
    std::vector<Typed> burst(step + 1u);
    for (Typed& typed : burst) typed = {Ordinary(ordinary++), false};
    const std::size_t endings = at < size ? data[at++] % (kMaxEndingKeys + 1) : 0;
    for (std::size_t i = 0; i < endings && at < size; ++i, ++at) {
      burst[burst.size() - 1 - (data[at] & 0x3f) * burst.size() / 64] = EndingKey(data[at] >> 6);
    }
    sent.insert(sent.end(), burst.begin(), burst.end());
    std::unique_lock lock(channel->mutex);
    channel->burst = std::move(burst);
    channel->changed.notify_all();
    channel->changed.wait(lock, [&] { return channel->burst.empty(); });
  }
  empty_inbox(false);
  front_end.reset();
  return 0;
}
