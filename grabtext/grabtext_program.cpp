#include "grabtext/grabtext_program.h"

#include "digitiser/digitiser.h"
#include "grabtext/show_text.h"

namespace grabtext {
namespace {

inline constexpr std::uint8_t kFirstCommandKey = 32;  // keys below this end the program

struct GrabTextState {
  digitiser::TextDigitiser Digitiser;
  std::uint8_t LastKey = 0;
};

}  // namespace
}  // namespace grabtext

void GrabTextProgram(pc::Services& services) {
  services.ConsoleStart();
  grabtext::GrabTextState s;
  s.LastKey = 55;
  digitiser::Init(s.Digitiser, services);
  digitiser::Setup(s.Digitiser, services, services.ParamCount() >= 1 ? services.FirstParam() : "1");
  do {
    if (digitiser::Grab(s.Digitiser, services)) digitiser::Decode(s.Digitiser);
    grabtext::ShowText(s.Digitiser, services);
    // An extended key reads as 0 and ends the program; its scan code is left unread.
    if (services.KeyPressed()) s.LastKey = services.ReadKey();
  } while (s.LastKey >= grabtext::kFirstCommandKey);
}
