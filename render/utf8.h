// UTF-8, as the terminal and the key script's text files write it and as terminals and
// SDL text input send it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

// Appends `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The UTF-8 character at the front of some bytes.
struct Utf8Char {
  enum class Status : std::uint8_t {
    kChar,        // `c`, in `length` bytes
    kBroken,      // `length` bytes that make no character (a stray byte, a cut-short one)
    kIncomplete,  // all `length` bytes there are start a character that needs more
  };
  Status status = Status::kChar;
  char32_t c = 0;
  std::size_t length = 0;
};

// Decodes the character at the front of `bytes` (not empty). Leads C2..F4 start
// characters of 2 to 4 bytes; any other byte from 0x80 is broken on its own.
Utf8Char DecodeUtf8(std::string_view bytes);

}  // namespace render
