// What grabvga does with a key: every key ends a recording first, then acts
// by the dispatch table, and the size row is rewritten.
#pragma once

#include "grabvga/grabvga_state.h"
#include "pc/pc_services.h"

namespace grabvga {

// Reads the pending key into LastKey (an extended key as its scan code + 128, mod 256)
// and acts on it.
void HandleKey(GrabVgaState& s, pc::Services& pc);

}  // namespace grabvga
