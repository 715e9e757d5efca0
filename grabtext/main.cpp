#include "grabtext/grabtext_program.h"
#include "platform/machine_main.h"

int main(int argc, char** argv) {
  return pc::MachineMain(argc, argv, "grabtext", GrabTextProgram);
}
