// grabtext: the live digitiser picture on the 80x25 colour text screen as
// shade characters, until a control key. It writes no console text.
#pragma once

#include <string_view>

#include "pc/pc_services.h"

namespace grabtext {

// What the keys do, in one line: the window's title, --help and the page show it. A key
// below 32, and every extended key (which reads as 0), ends the program.
inline constexpr std::string_view kKeyHelp =
    "Esc · Enter · Tab · Ctrl+letter · arrows · F1–F12 quit";

}  // namespace grabtext

// Runs grabtext on `services`: the first command-line argument names the printer port ("1" when
// there is none). Returns at a normal end (exit code 0), leaving the screen as it is.
void GrabTextProgram(pc::Services& services);
