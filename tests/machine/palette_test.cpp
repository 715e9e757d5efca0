// A mode set puts back the default colour registers. grabvga sets only
// registers 0 to 14, so a movie byte of 15 or more shows in the colour the
// mode set left: the 16 text colours, 16 greys, a 6x6x6 cube, then black.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "machine/emulated_pc.h"
#include "render/png_file.h"
#include "render/screen_render.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using pc::Colour6;

struct RegisterCase {
  std::uint8_t index;
  Colour6 colour;
};

// Registers of each part of the default palette, as a VGA BIOS mode set leaves them.
const RegisterCase kDefaults[] = {
    {1, {0, 0, 42}},     {6, {42, 21, 0}},    {14, {63, 63, 21}}, {15, {63, 63, 63}},
    {16, {0, 0, 0}},     {20, {16, 16, 16}},  {31, {63, 63, 63}}, {32, {0, 0, 0}},
    {100, {12, 63, 25}}, {247, {63, 63, 63}}, {248, {0, 0, 0}},   {255, {0, 0, 0}},
};

TEST(ModeSetPalette, PutsBackTheDefaultColourRegisters) {
  machine::MachineConfig config;
  config.paced = false;
  machine::EmulatedPc machine(std::move(config));
  for (const RegisterCase& c : kDefaults) {
    EXPECT_EQ(machine.ColourRegister(c.index), c.colour) << "register " << int{c.index};
  }
  for (const std::uint8_t mode : {pc::kMode13h, pc::kModeText80}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    machine.Run([&](pc::Services& s) {
      s.SetVideoMode(pc::kMode13h);
      for (const RegisterCase& c : kDefaults) s.SetColourRegister(c.index, 7, 8, 9);
      s.SetVideoMode(mode);
    });
    for (const RegisterCase& c : kDefaults) {
      EXPECT_EQ(machine.ColourRegister(c.index), c.colour) << "register " << int{c.index};
    }
  }
}

TEST(ModeSetPalette, MovieBytesOf15AndMoreShowInTheDefaultColours) {
  // One row of eight bytes: three greys that grabvga sets, then defaults it leaves.
  const std::vector<std::uint8_t> row = {0, 12, 14, 15, 20, 100, 247, 255};
  const grabvga::HeaderBytes header = grabvga::EncodeHeader(
      {0, static_cast<std::uint16_t>(row.size()), static_cast<std::uint16_t>(row.size())});
  test_support::TempDir shots;
  const fs::path shot = shots.path() / "movie.png";

  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("none");
  run.keys = "1 ~1 shot:" + shot.string();
  run.stop_after_idle_key_tests = 1;
  run.prepare = [&](machine::EmulatedPc&, const fs::path& dir) {
    std::ofstream out(dir / "QUIB1.MOV", std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  };
  test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
  ASSERT_EQ(runner.exit_code(), machine::kStoppedExitCode);

  const auto image = render::ReadPng(shot);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 320);
  ASSERT_EQ(image->height, 200);
  auto expanded = [](Colour6 c) {
    return std::vector<std::uint8_t>{render::Expand6To8(c.red), render::Expand6To8(c.green),
                                     render::Expand6To8(c.blue)};
  };
  const std::vector<Colour6> want = {{0, 0, 0},    {48, 48, 48}, {56, 56, 56}, {63, 63, 63},
                                     {16, 16, 16}, {12, 63, 25}, {63, 63, 63}, {0, 0, 0}};
  for (std::size_t x = 0; x < row.size(); ++x) {
    SCOPED_TRACE("byte " + std::to_string(row[x]));
    EXPECT_EQ(runner.machine().Graphics()[x], row[x]) << "the frame is on the screen";
    const std::vector<std::uint8_t> shown(image->rgb.begin() + 3 * x,
                                          image->rgb.begin() + 3 * x + 3);
    EXPECT_EQ(shown, expanded(want[x]));
  }
}

}  // namespace
