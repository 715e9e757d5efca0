#include "grabvga/key_commands.h"

#include <algorithm>
#include <array>

#include "grabvga/movie_player.h"
#include "grabvga/movie_recorder.h"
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

void Snapshot(GrabVgaState& s, pc::Services& services, std::uint8_t) {
  SnapFrame(s, services);
}
void Record(GrabVgaState& s, pc::Services& services, std::uint8_t) {
  StartMovie(s, services);
  s.Recording = true;
}
void Replay(GrabVgaState& s, pc::Services& services, std::uint8_t key) {
  PlayMovie(s, services, key, true);
}
void Freeze(GrabVgaState& s, pc::Services&, std::uint8_t) {
  s.Live = false;
}
void PlayOnce(GrabVgaState& s, pc::Services& services, std::uint8_t key) {
  PlayMovie(s, services, key, false);
}
void Resume(GrabVgaState& s, pc::Services&, std::uint8_t) {
  s.Live = true;
}

constexpr std::array kCommands = {
    KeyCommand{'F', 'F', Snapshot},  // a movie of one frame
    KeyCommand{'M', 'M', Record},    // record until the next key
    KeyCommand{'R', 'R', Replay},    // the current movie until a key
    KeyCommand{'S', 'S', Freeze},    // capture goes on, the picture stands
    KeyCommand{'0', '9', PlayOnce},  // QUIB<digit>.MOV once
};

std::uint8_t UpperCase(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

}  // namespace

void HandleKey(GrabVgaState& s, pc::Services& services) {
  s.LastKey = services.ReadKey();
  if (s.LastKey == 0) s.LastKey = static_cast<std::uint8_t>(services.ReadKey() + 128);
  if (s.Recording) {  // every key ends a recording before it acts
    s.Recording = false;
    StopMovie(s, services);
  }
  const std::uint8_t key = UpperCase(s.LastKey);
  const auto command = std::find_if(kCommands.begin(), kCommands.end(), [&](const KeyCommand& c) {
    return key >= c.first && key <= c.last;
  });
  (command != kCommands.end() ? command->act : Resume)(s, services, s.LastKey);  // digits as read
  WriteSizeRow(s, services);
}

}  // namespace grabvga
