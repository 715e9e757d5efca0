// What grabvga does with a key: every key ends a recording first, then acts
// by the dispatch table, and the size row is rewritten.
#pragma once

#include <string_view>

#include "grabvga/grabvga_state.h"
#include "pc/pc_services.h"

namespace grabvga {

// What the keys do, in one line: the window's title, --help and the page show it.
inline constexpr std::string_view kKeyHelp =
    "S freeze · M record · F snapshot · 0–9 play · R repeat · Esc quit";

// Reads the pending key into LastKey (an extended key as its scan code + 128, mod 256)
// and acts on it.
void HandleKey(GrabVgaState& s, pc::Services& services);

}  // namespace grabvga
