// Fuzz target: grabvga's movie player on any file. The input is put in a
// work directory as QUIB0.MOV and grabvga runs in-process on an emulated PC
// with a bare-sync device on its port (below) and the key script below: play movie 0, let a
// few frames pass, replay it with 'R', then Ctrl+Break (which, unlike a
// normal end, leaves the screen as it was). The run must end on that break,
// leave the file as it was and draw nothing past the 320x200 screen.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <variant>

#include "devices/port_device.h"
#include "digitiser/digitiser.h"
#include "grabvga/grabvga_program.h"
#include "machine/emulated_pc.h"
#include "machine/key_script.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Check;

// Gives the sync wait what it looks for at once (8 picture samples, then 8 sync samples)
// and a field of sync only, so that each capture costs a few reads and the fuzzer's time
// goes to the player.
class BareSync final : public devices::PortDevice {
 public:
  std::string Name() const override { return "bare-sync"; }
  std::uint8_t Read(pc::PortRegister reg, pc::Ticks) override {
    if (reg != pc::PortRegister::kStatus) return 0;
    return (reads_++ / digitiser::kSyncRun) % 2 != 0 ? pc::kSyncBit : 0;
  }
  void Write(pc::PortRegister, std::uint8_t, pc::Ticks) override {}
  void ReadBlock(pc::PortRegister, std::uint8_t* dest, std::size_t count, pc::Ticks) override {
    std::fill_n(dest, count, pc::kSyncBit);
    reads_ = 0;
  }

 private:
  int reads_ = 0;
};

constexpr std::string_view kKeys = "0 ~3 R ~5 Ctrl+Break";
// Ends a run that no longer takes keys, so that a hang shows as a finding, not a timeout.
constexpr std::uint64_t kIdleKeyTestLimit = 10000;

const fuzz::WorkDir& TheWorkDir() {
  static const fuzz::WorkDir dir("grab-fuzz-movie");
  return dir;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path movie = TheWorkDir().path() / "QUIB0.MOV";
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(movie, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    Check(out.good());
  }

  machine::MachineConfig config;
  config.program_name = "grabvga";
  config.paced = false;
  config.work_dir = TheWorkDir().path();
  config.keys = std::get<machine::KeyScript>(machine::ParseKeyScript(kKeys));
  config.stop_after_idle_key_tests = kIdleKeyTestLimit;
  config.ports[0] = std::make_unique<BareSync>();
  std::ostringstream messages;
  config.messages = &messages;

  machine::EmulatedPc machine(std::move(config));
  const int code = machine.Run(GrabVgaProgram);
  Check(code == 255);
  Check(ReadAll(movie) == input);
  const std::uint8_t* graphics = machine.Graphics();
  Check(std::all_of(graphics + pc::kGraphicsScreenBytes, graphics + pc::kGraphicsWindowBytes,
                    [](std::uint8_t b) { return b == 0; }));
  return 0;
}
