// A Ctrl+Break request raised outside the machine's thread (a signal handler) and taken
// by the running machine at its next key test, delay or output.
#pragma once

namespace pc {

// Asks the running machine to act as on Ctrl+Break (safe in a signal handler). True when
// an earlier request has not been taken yet.
bool RequestCtrlBreak();

// True while a request waits to be taken (safe anywhere; takes nothing).
bool CtrlBreakRequested();

// Takes a pending request: true once for each request raised. Called by the machine.
bool TakeCtrlBreakRequest();

}  // namespace pc
