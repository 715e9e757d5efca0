// Turns the bytes a terminal sends for keys (plain characters, UTF-8, and the
// escape sequences of xterm, VT220, the Linux console and tmux) into the keys
// a PC keyboard would give. Pure: no I/O and no clock; the caller tells it
// when the short wait that separates Escape from a sequence has run out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace frontends {

class KeyDecoder {
 public:
  // Decodes `bytes` (one read's worth) and appends the keys they complete to `keys`.
  // The bytes of a sequence may arrive over several calls.
  void Feed(std::string_view bytes, std::vector<pc::Key>& keys);
  // Whether bytes are held that may start a longer sequence (Escape, a partial
  // sequence, a partial UTF-8 character).
  bool Pending() const { return !held_.empty(); }
  // No more bytes came within the Escape wait: what is held is taken as it stands
  // (a lone ESC is Escape, ESC and a letter that letter's Alt key; partial
  // sequences and characters are dropped).
  void Flush(std::vector<pc::Key>& keys);

 private:
  std::string held_;
};

}  // namespace frontends
