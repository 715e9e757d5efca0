// The program state of one run of grabvga. Everything starts at zero; the
// start-up sets the start values.
#pragma once

#include <cstdint>
#include <string>

#include "digitiser/digitiser.h"
#include "pc/pc_services.h"

namespace grabvga {

struct GrabVgaState {
  digitiser::VgaDigitiser Digitiser;
  std::uint8_t LastKey = 0;     // the last key read (extended keys as scan code + 128)
  bool Live = false;            // draw the live picture in each cycle
  bool Recording = false;       // a movie is being recorded
  std::uint8_t SavedMode = 0;   // the video mode after the console start, restored at the end
  std::string MovieName;        // the movie being recorded or last played
  pc::FileVar MovieFile;        // owned by the recorder or, within one playback, the player
  std::uint16_t PlayFrame = 0;  // the frame being played
};

}  // namespace grabvga
