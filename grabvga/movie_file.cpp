#include "grabvga/movie_file.h"

namespace grabvga {

std::string NumberText(std::uint16_t n) {
  return std::to_string(n);
}

std::string MovieFileName(const std::string& text) {
  return "QUIB" + text + ".MOV";
}

}  // namespace grabvga
