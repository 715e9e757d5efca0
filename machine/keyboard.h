// The emulated PC's keyboard: the BIOS key buffer that the key script and the front end
// type into, and the Ctrl+Break state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/front_end.h"

namespace machine {

class Keyboard final : public pc::KeySink {
 public:
  // Keys the buffer holds, as a PC BIOS's does: a paste or a held key cannot pile up more
  // than the program reads in a moment. An extended key is one key of two bytes.
  static constexpr std::size_t kCapacity = 15;

  // KeySink: what the key script and the front end type. A character queues its code, an
  // extended key 0 then its scan code; for Ctrl+Break the BIOS leaves a null key in the
  // buffer, and DOS ends the program at its next console call. A key typed into a full
  // buffer is dropped, except Escape and Ctrl+Break, which end the programs: they take the
  // place of the newest key.
  void Type(pc::Key key) override;

  // True when no key is waiting to be read.
  bool Empty() const { return keys_.empty(); }
  // Takes the oldest byte; there must be one.
  std::uint8_t Take();

  // Types Ctrl+Break for a request raised outside the machine (a signal), if there is one.
  void TakeBreakRequest();
  // TakeBreakRequest, then true when Ctrl+Break has been typed: the program must end.
  bool CheckBreak();

 private:
  std::deque<pc::Key> keys_;
  bool zero_taken_ = false;  // the oldest key is extended and its 0 has been read
  bool break_pending_ = false;
};

// What the front end types while the key script still runs: its keys wait for the end of
// the script, but a close request and Ctrl+Break act at once, as a break signal does.
class HeldKeys final : public pc::KeySink {
 public:
  explicit HeldKeys(Keyboard& keyboard) : keyboard_(keyboard) {}
  void Type(pc::Key key) override;
  void RequestClose() override { keyboard_.RequestClose(); }
  // Types the keys held so far into the keyboard, oldest first.
  void Release();

 private:
  Keyboard& keyboard_;
  std::vector<pc::Key> held_;
};

}  // namespace machine
