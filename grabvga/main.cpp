#include "grabvga/grabvga_program.h"
#include "platform/machine_main.h"

int main(int argc, char** argv) {
  return pc::MachineMain(argc, argv, "grabvga", GrabVgaProgram);
}
