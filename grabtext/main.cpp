#include "app/machine_main.h"
#include "grabtext/grabtext_program.h"

int main(int argc, char** argv) {
  return app::MachineMain(argc, argv, "grabtext", GrabTextProgram, nullptr, grabtext::kKeyHelp);
}
