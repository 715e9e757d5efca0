#include <unistd.h>

#include <iostream>

#include "grabmovie/grabmovie_main.h"

int main(int argc, char** argv) {
  grabmovie::ToolIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  const int code = grabmovie::GrabMovieMain(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return std::cout ? code : grabmovie::kExitError;
}
