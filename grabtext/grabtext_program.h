// grabtext: the live digitiser picture on the 80x25 colour text screen as
// shade characters, until a control key. It writes no console text.
#pragma once

#include "pc/pc_services.h"

// Runs grabtext on `pc`: the first command-line argument names the printer port ("1" when
// there is none). Returns at a normal end (exit code 0), leaving the screen as it is.
void GrabTextProgram(pc::Services& pc);
