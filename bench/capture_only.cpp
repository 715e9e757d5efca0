// grabvga's capture alone, for bench/run's details: grabvga's machine and command line
// running a program that captures a field and tests for a key each cycle, as grabvga's live
// cycle does, but decodes and draws nothing. Its paced CPU time against the floor's is the
// least the headless figure could be with the programs' own capture.
//
// Usage: capture_only [MACHINE OPTIONS] (as grabvga's: --display=none --stats --keys=...)
#include "app/machine_main.h"
#include "digitiser/digitiser.h"

namespace {

void CaptureOnly(pc::Services& services) {
  digitiser::VgaDigitiser d;
  digitiser::Init(d, services);
  digitiser::Setup(d, services, "1");
  do {
    digitiser::Grab(d, services);
  } while (!services.KeyPressed());
}

}  // namespace

int main(int argc, char** argv) {
  return app::MachineMain(argc, argv, "capture_only", CaptureOnly);
}
