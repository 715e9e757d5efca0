#include "grabvga/grabvga_program.h"

#include <algorithm>

#include "digitiser/digitiser.h"
#include "grabvga/grabvga_state.h"
#include "grabvga/key_commands.h"
#include "grabvga/movie_recorder.h"
#include "grabvga/show_live.h"
#include "grabvga/status_rows.h"

namespace grabvga {
namespace {

inline constexpr std::uint8_t kGreyRegisters = 15;  // two more than the grey levels use
// Cleared at start: a little more than the 64 000 bytes of the screen.
inline constexpr std::size_t kClearedGraphicsBytes = 65521;
inline constexpr std::uint8_t kFirstCommandKey = 32;  // keys below this end the program

void StartUp(GrabVgaState& s, pc::Services& services) {
  s.LastKey = 255;
  s.Live = true;
  s.Recording = false;
  s.SavedMode = services.CurrentVideoMode();
  services.SetVideoMode(pc::kMode13h);
  for (std::uint8_t i = 0; i < kGreyRegisters; ++i) {
    const auto grey = static_cast<std::uint8_t>(4 * i);
    services.SetColourRegister(i, grey, grey, grey);
  }
  std::fill_n(services.GraphicsMemory(), kClearedGraphicsBytes, 0);
  digitiser::Init(s.Digitiser, services);
  digitiser::Setup(s.Digitiser, services, services.ParamCount() >= 1 ? services.FirstParam() : "1",
                   [&] { services.SetVideoMode(s.SavedMode); });
  WriteSizeRow(s, services);
}

void Cycle(GrabVgaState& s, pc::Services& services) {
  const bool ok = digitiser::Grab(s.Digitiser, services);
  if (ok) {
    digitiser::Decode(s.Digitiser);
    if (s.Recording) {
      RecordFrame(s, services);
      WriteRecordingFrameRow(s, services);
    }
    WriteRecordingRow(s.Recording, services);
  }
  WriteSyncRow(ok, services);
  if (s.Live) ShowLive(s.Digitiser, services);
  if (services.KeyPressed()) HandleKey(s, services);
}

}  // namespace
}  // namespace grabvga

void GrabVgaProgram(pc::Services& services) {
  services.ConsoleStart();
  grabvga::GrabVgaState s;
  grabvga::StartUp(s, services);
  do {
    grabvga::Cycle(s, services);
  } while (s.LastKey >= grabvga::kFirstCommandKey);
  services.SetVideoMode(s.SavedMode);
}
