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

void StartUp(GrabVgaState& s, pc::Services& pc) {
  s.LastKey = 255;
  s.Live = true;
  s.Recording = false;
  s.SavedMode = pc.CurrentVideoMode();
  pc.SetVideoMode(pc::kMode13h);
  for (std::uint8_t i = 0; i < kGreyRegisters; ++i) {
    const auto grey = static_cast<std::uint8_t>(4 * i);
    pc.SetColourRegister(i, grey, grey, grey);
  }
  std::fill_n(pc.GraphicsMemory(), kClearedGraphicsBytes, 0);
  digitiser::Init(s.Digitiser, pc);
  digitiser::Setup(s.Digitiser, pc, pc.ParamCount() >= 1 ? pc.FirstParam() : "1",
                   [&] { pc.SetVideoMode(s.SavedMode); });
  WriteSizeRow(s, pc);
}

void Cycle(GrabVgaState& s, pc::Services& pc) {
  const bool ok = digitiser::Grab(s.Digitiser, pc);
  if (ok) {
    digitiser::Decode(s.Digitiser);
    if (s.Recording) {
      RecordFrame(s, pc);
      WriteRecordingFrameRow(s, pc);
    }
    WriteRecordingRow(s.Recording, pc);
  }
  WriteSyncRow(ok, pc);
  if (s.Live) ShowLive(s.Digitiser, pc);
  if (pc.KeyPressed()) HandleKey(s, pc);
}

}  // namespace
}  // namespace grabvga

void GrabVgaProgram(pc::Services& pc) {
  pc.ConsoleStart();
  grabvga::GrabVgaState s;
  grabvga::StartUp(s, pc);
  do {
    grabvga::Cycle(s, pc);
  } while (s.LastKey >= grabvga::kFirstCommandKey);
  pc.SetVideoMode(s.SavedMode);
}
