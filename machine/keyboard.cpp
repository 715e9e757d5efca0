#include "machine/keyboard.h"

#include "machine/break_request.h"

namespace pc {

void Keyboard::Type(Key key) {
  switch (key.kind) {
    case Key::Kind::kChar:
      queue_.push_back(key.code);
      return;
    case Key::Kind::kExtended:
      queue_.push_back(0);
      queue_.push_back(key.code);
      return;
    case Key::Kind::kCtrlBreak:
      break_pending_ = true;
      queue_.push_back(0);
      return;
  }
}

std::uint8_t Keyboard::Take() {
  const std::uint8_t key = queue_.front();
  queue_.pop_front();
  return key;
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

}  // namespace pc
