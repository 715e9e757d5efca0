#include "machine/keyboard.h"

#include "machine/break_request.h"

namespace pc {

void Keyboard::TypeChar(std::uint8_t code) {
  queue_.push_back(code);
}

void Keyboard::TypeExtended(std::uint8_t scan_code) {
  queue_.push_back(0);
  queue_.push_back(scan_code);
}

void Keyboard::TypeCtrlBreak() {
  break_pending_ = true;
  queue_.push_back(0);
}

std::uint8_t Keyboard::Take() {
  const std::uint8_t key = queue_.front();
  queue_.pop_front();
  return key;
}

void Keyboard::TakeBreakRequest() {
  if (TakeCtrlBreakRequest()) TypeCtrlBreak();
}

bool Keyboard::CheckBreak() {
  TakeBreakRequest();
  return break_pending_;
}

}  // namespace pc
