// The front end the options ask for, from the build's front ends (front_end_kinds.h). It
// opens on the front end's own thread while the machine starts (a window takes tens of
// milliseconds to open, as long as the machine's first capture, so the first picture comes
// sooner when the two overlap); the machine waits for its answer at the first key test.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/machine_options.h"
#include "pc/front_end.h"

namespace app {

// Thrown from the machine's calls when a front end asked for could not open and the run
// must end; its text is the one line to say why.
struct FrontEndFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// nullptr for --display=none, and with `error` set when the build has no such front end.
// One asked for that cannot open throws FrontEndFailed from its WaitReady; by default the
// first that opens is taken, and `alone` is called at WaitReady when none does (the run
// goes on without).
std::unique_ptr<pc::FrontEnd> OpenFrontEnd(const MachineOptions& options,
                                           const std::function<void()>& alone, std::string& error);

}  // namespace app
