#include "machine/keyboard.h"

#include "machine/break_request.h"

namespace machine {

using pc::Key;

void Keyboard::Type(Key key) {
  const bool ends_programs = key == Key::Char(27) || key.kind == Key::Kind::kCtrlBreak;
  if (key.kind == Key::Kind::kCtrlBreak) break_pending_ = true;
  if (keys_.size() < kCapacity) {
    keys_.push_back(key);
  } else if (ends_programs) {
    keys_.back() = key;
  }
}

std::uint8_t Keyboard::Take() {
  const Key key = keys_.front();
  if (key.kind == Key::Kind::kExtended && !zero_taken_) {
    zero_taken_ = true;
    return 0;
  }
  zero_taken_ = false;
  keys_.pop_front();
  return key.code;  // Ctrl+Break's null key reads as its code, 0
}

void Keyboard::TakeBreakRequest() {
  if (TakeCtrlBreakRequest()) Type(Key::CtrlBreak());
}

bool Keyboard::CheckBreak() {
  TakeBreakRequest();
  return break_pending_;
}

void HeldKeys::Type(Key key) {
  // As many as a PC's key buffer holds; more would be lost there anyway.
  constexpr std::size_t kHeldKeys = 15;
  if (key.kind == Key::Kind::kCtrlBreak) {
    keyboard_.Type(key);
  } else if (held_.size() < kHeldKeys) {
    held_.push_back(key);
  }
}

void HeldKeys::Release() {
  for (const Key& key : held_) keyboard_.Type(key);
  held_.clear();
}

}  // namespace machine
