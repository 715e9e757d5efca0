#include "app/machine_main.h"
#include "grabvga/grabvga_program.h"
#include "grabvga/key_commands.h"
#include "grabvga/movie_file.h"

int main(int argc, char** argv) {
  return app::MachineMain(argc, argv, "grabvga", GrabVgaProgram, grabvga::DescribeMovieFile,
                          grabvga::kKeyHelp);
}
