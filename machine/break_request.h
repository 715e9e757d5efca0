// A Ctrl+Break request raised outside the machine's thread (a signal handler) and taken
// by the running machine at its next key test, delay or output.
#pragma once

#include <cstdint>

namespace machine {

// Asks the running machine to act as on Ctrl+Break (safe in a signal handler). True when
// an earlier request has not been taken yet.
bool RequestCtrlBreak();

// Takes a pending request: true once for each request raised. Called by the machine.
bool TakeCtrlBreakRequest();

// True while a request waits to be taken; takes nothing (safe in a signal handler and on
// any thread), so that a wait elsewhere can give up on it.
bool CtrlBreakRequested();

// How many requests the machine has taken since the process began.
std::uint64_t CtrlBreaksTaken();

}  // namespace machine
