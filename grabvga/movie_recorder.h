// The movie recorder of grabvga: 'M' records one frame per good capture
// until the next key, 'F' a movie of one frame. Files QUIB0.MOV to QUIB9.MOV
// are numbered in turn. File errors are not shown: the recording goes on
// counting frames (the machine says at the end which movies were lost). None
// of these touches Recording; the main loop does.
#pragma once

#include "grabvga/grabvga_state.h"
#include "pc/pc_services.h"

namespace grabvga {

// Creates the next movie file (truncating one of that name), names it in MovieName and
// writes its header with LastFrame 0; FrameCount := 0.
void StartMovie(GrabVgaState& s, pc::Services& services);
// Packs the current image into Frame and appends its first FrameBytes to the movie.
void RecordFrame(GrabVgaState& s, pc::Services& services);
// Reopens the movie, writes FrameCount - 1 over LastFrame and closes it.
void StopMovie(GrabVgaState& s, pc::Services& services);
// A movie of one frame: StartMovie, RecordFrame, StopMovie.
void SnapFrame(GrabVgaState& s, pc::Services& services);

}  // namespace grabvga
