// A build-time tool: writes a man page whose OPTIONS section comes from the machine options'
// rows, reading the page with a line "@MACHINE_OPTIONS@" where the section goes.
//   machine_options_page IN OUT
#include <fstream>
#include <iostream>
#include <string>

#include "app/machine_options.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: machine_options_page IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "machine_options_page: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string page;
  bool placed = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "@MACHINE_OPTIONS@") {
      page += app::MachineOptionsRoff();
      placed = true;
    } else {
      page += line + "\n";
    }
  }
  if (!placed) {
    std::cerr << "machine_options_page: " << argv[1] << " has no @MACHINE_OPTIONS@ line\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::cerr << "machine_options_page: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
