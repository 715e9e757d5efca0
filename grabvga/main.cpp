#include "app/machine_main.h"
#include "grabvga/grabvga_program.h"

int main(int argc, char** argv) {
  return pc::MachineMain(argc, argv, "grabvga", GrabVgaProgram);
}
