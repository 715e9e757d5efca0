// grabvga: the live digitiser picture on the VGA in 320x200 with 256 colours,
// with status rows, freezing, movie recording and playback, until a control key.
#pragma once

#include "pc/pc_services.h"

// Runs grabvga on `services`: the first command-line argument names the printer port ("1" when
// there is none). Returns at a normal end (exit code 0) with the video mode restored.
void GrabVgaProgram(pc::Services& services);
