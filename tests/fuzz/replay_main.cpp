// Replays inputs through a fuzz target's LLVMFuzzerTestOneInput without libFuzzer: the
// normal build links it with each target, so that the test command runs every seed (and
// every kept finding) of tests/fuzz/corpus/<target>/ through the target's checks. Takes
// files and folders (each folder's files in name order); a target's failed check aborts
// the run, with the input it was on named just before on standard error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files named and those in the folders named; empty, with a message, on an error.
std::vector<fs::path> Inputs(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    std::error_code error;
    if (!fs::is_directory(arg, error)) {
      if (!fs::is_regular_file(arg, error)) {
        std::cerr << "replay: " << arg.string() << ": no such file or folder\n";
        return {};
      }
      inputs.push_back(arg);
      continue;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(arg)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (files.empty()) {
      std::cerr << "replay: " << arg.string() << " holds no inputs\n";
      return {};
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
    return 2;
  }
  const std::vector<fs::path> inputs = Inputs(argc, argv);
  if (inputs.empty()) return 1;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::cerr << "replay: cannot read " << input.string() << '\n';
      return 1;
    }
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::cerr << "replay: " << input.string() << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::cout << "replay: " << inputs.size() << " inputs, no fault\n";
  return 0;
}
