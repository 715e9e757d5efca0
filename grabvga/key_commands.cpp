#include "grabvga/key_commands.h"

#include <algorithm>
#include <array>

#include "grabvga/status_rows.h"

namespace grabvga {
namespace {

using Action = void (*)(GrabVgaState&, pc::Services&, std::uint8_t key);

// Keys first..last (after upper-casing a to z) run `act`; tried in table order.
struct KeyCommand {
  std::uint8_t first;
  std::uint8_t last;
  Action act;
};

void Freeze(GrabVgaState& s, pc::Services&, std::uint8_t) {
  s.Live = false;
}
void Resume(GrabVgaState& s, pc::Services&, std::uint8_t) {
  s.Live = true;
}

constexpr std::array kCommands = {
    KeyCommand{'S', 'S', Freeze},
};

std::uint8_t UpperCase(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

}  // namespace

void HandleKey(GrabVgaState& s, pc::Services& pc) {
  s.LastKey = pc.ReadKey();
  if (s.LastKey == 0) s.LastKey = static_cast<std::uint8_t>(pc.ReadKey() + 128);
  if (s.Recording) {
    s.Recording = false;
  }
  const std::uint8_t key = UpperCase(s.LastKey);
  const auto command = std::find_if(kCommands.begin(), kCommands.end(), [&](const KeyCommand& c) {
    return key >= c.first && key <= c.last;
  });
  (command != kCommands.end() ? command->act : Resume)(s, pc, s.LastKey);
  WriteSizeRow(s, pc);
}

}  // namespace grabvga
