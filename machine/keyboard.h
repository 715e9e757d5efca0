// The emulated PC's keyboard: the BIOS key buffer that the key script and the front end
// type into, and the Ctrl+Break state.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/front_end.h"

namespace pc {

class Keyboard final : public KeySink {
 public:
  // KeySink: what the key script and the front end type. A character queues its code, an
  // extended key 0 then its scan code; for Ctrl+Break the BIOS leaves a null key in the
  // buffer, and DOS ends the program at its next console call.
  void Type(Key key) override;

  // True when no key is waiting to be read.
  bool Empty() const { return queue_.empty(); }
  // Takes the oldest key; there must be one.
  std::uint8_t Take();

  // Types Ctrl+Break for a request raised outside the machine (a signal), if there is one.
  void TakeBreakRequest();
  // TakeBreakRequest, then true when Ctrl+Break has been typed: the program must end.
  bool CheckBreak();

 private:
  std::deque<std::uint8_t> queue_;
  bool break_pending_ = false;
};

// What the front end types while the key script still runs: its keys wait for the end of
// the script, but a close request and Ctrl+Break act at once, as a break signal does.
class HeldKeys final : public KeySink {
 public:
  explicit HeldKeys(Keyboard& keyboard) : keyboard_(keyboard) {}
  void Type(Key key) override;
  void RequestClose() override { keyboard_.RequestClose(); }
  // Types the keys held so far into the keyboard, oldest first.
  void Release();

 private:
  Keyboard& keyboard_;
  std::vector<Key> held_;
};

}  // namespace pc
