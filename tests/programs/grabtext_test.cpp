// grabtext as a whole program: the character picture in text memory, the
// keys that end it, and that it leaves the screen alone otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "grabtext/grabtext_program.h"
#include "grabtext/show_text.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_run.h"

namespace grabtext {
namespace {

using test_support::Device;
using test_support::FieldDevice;
using test_support::ProgramRun;
using test_support::ProgramRunner;

// No shade uses this pair: the shade characters are 32, 176, 177, 178 and 219 and their attributes
// 7, 8 and 15. A cell that still holds the mark was therefore never drawn.
constexpr std::uint8_t kMarkChar = 'Z';
constexpr std::uint8_t kMarkAttr = 0x1E;

// Every grey level, black and brightest included.
std::uint8_t Picture(int line, int sample) {
  return static_cast<std::uint8_t>((line / 10 + sample) % 13);
}

// A run whose screen starts filled with a mark, so that untouched cells show.
ProgramRun MarkedRun(std::unique_ptr<devices::PortDevice> device, std::string keys,
                     std::uint64_t idle_tests) {
  ProgramRun run;
  run.ports[0] = std::move(device);
  run.keys = std::move(keys);
  run.stop_after_idle_key_tests = idle_tests;
  run.prepare = [](machine::EmulatedPc& machine, const std::filesystem::path&) {
    std::uint8_t* text = machine.TextMemory();
    // Each cell is a character byte followed by its attribute byte, hence the step of two.
    for (std::size_t i = 0; i < pc::kTextMemoryBytes; i += 2) {
      text[i] = kMarkChar;
      text[i + 1] = kMarkAttr;
    }
  };
  return run;
}

struct Cell {
  std::uint8_t ch, attr;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Rows and columns count from 0 here, while ConsoleRow counts from 1. A row takes 160 bytes, 80
// cells of two bytes, so row 24 starts at byte 3840. Nothing checks the range.
Cell CellAt(const std::uint8_t* text, int row, int column) {
  const std::uint8_t* p = text + 160 * row + 2 * column;
  return {p[0], p[1]};
}

// Expected cells come from the program's own tables, so a wrong table entry would go unnoticed by
// the picture tests; the ShadeTables test pins the entries with literal values. The grey must be 0
// to 12.
Cell Shade(std::uint8_t grey) {
  return {ShadeChars[grey], ShadeAttrs[grey]};
}

// Cells of one column parity in rows 0..23 that do not show the picture.
int ParityFaults(const std::uint8_t* text, int parity) {
  // One sample fills two neighbouring cells, 2j and 2j + 1, and the parity picks which of the two
  // is compared. The result runs from 0 to 960, and row 24 is left out.
  int faults = 0;
  for (int r = 0; r < 24; ++r) {
    for (int j = 0; j < 40; ++j) {
      if (!(CellAt(text, r, 2 * j + parity) == Shade(Picture(14 + 10 * r, j)))) ++faults;
    }
  }
  return faults;
}

TEST(ShadeTables, GroupsOfFourShadesInThreeIntensities) {
  EXPECT_EQ(Shade(0), (Cell{32, 7}));
  const std::uint8_t kShades[] = {176, 177, 178, 219};
  const std::uint8_t kAttrs[] = {8, 7, 15};
  // The remainder picks the character and the quotient the attribute. Grey 7 gives 6 % 4 = 2,
  // character 178, and 6 / 4 = 1, attribute 7.
  for (int g = 1; g <= 12; ++g) {
    SCOPED_TRACE("grey " + std::to_string(g));
    EXPECT_EQ(Shade(static_cast<std::uint8_t>(g)),
              (Cell{kShades[(g - 1) % 4], kAttrs[(g - 1) / 4]}));
  }
}

TEST(GrabTextProgram, ShowsThePictureAsShadesAndLeavesRow24) {
  ProgramRunner run(MarkedRun(std::make_unique<FieldDevice>(Picture), "", 8), GrabTextProgram);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
  EXPECT_EQ(run.machine().CurrentVideoMode(), pc::kModeText80);
  const std::uint8_t* text = run.machine().Text();
  EXPECT_EQ(ParityFaults(text, 0), 0);
  EXPECT_EQ(ParityFaults(text, 1), 0);
  // The picture ends at row 23, so the mark must survive in all 80 cells of the last row.
  for (int column = 0; column < 80; ++column) {
    EXPECT_EQ(CellAt(text, 24, column), (Cell{kMarkChar, kMarkAttr})) << "column " << column;
  }
  // An image byte of all 3s (grey 12) is a white full block; all 0s a light-grey space.
  EXPECT_EQ(CellAt(text, 0, 2 * 11), (Cell{219, 15}));
  EXPECT_EQ(CellAt(text, 0, 2 * 12 + 1), (Cell{32, 7}));
}

TEST(GrabTextProgram, PhasePairsDrawAlternateCells) {
  // One capture (phase 1) draws the even cells only.
  ProgramRunner run(MarkedRun(std::make_unique<FieldDevice>(Picture), "Esc", 100), GrabTextProgram);
  EXPECT_EQ(run.exit_code(), 0);
  const std::uint8_t* text = run.machine().Text();
  for (int r = 0; r < 24; ++r) {
    // Only the fact of drawing is tested here, not the shade: an even cell must have lost the mark
    // and an odd one must still hold it.
    for (int j = 0; j < 40; ++j) {
      ASSERT_NE(CellAt(text, r, 2 * j), (Cell{kMarkChar, kMarkAttr})) << r << "," << j;
      ASSERT_EQ(CellAt(text, r, 2 * j + 1), (Cell{kMarkChar, kMarkAttr})) << r << "," << j;
    }
  }
}

TEST(GrabTextProgram, WithoutSignalThePictureIsBlankAndItKeepsRunning) {
  ProgramRunner run(MarkedRun(Device("none"), "a 5 ! Space", 6), GrabTextProgram);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
  const std::uint8_t* text = run.machine().Text();
  for (int r = 0; r < 24; ++r) {
    // A failed capture still draws: grey 0 replaces the mark in both parities, so blank cells
    // prove a write and not an untouched screen.
    for (int c = 0; c < 80; ++c) ASSERT_EQ(CellAt(text, r, c), (Cell{32, 7})) << r << "," << c;
  }
  EXPECT_EQ(CellAt(text, 24, 0), (Cell{kMarkChar, kMarkAttr}));
}

TEST(GrabTextProgram, ControlAndExtendedKeysEndIt) {
  for (const char* key : {"Esc", "Enter", "Ctrl+C", "Up", "F1", "Ctrl+PgUp"}) {
    SCOPED_TRACE(key);
    ProgramRunner run(MarkedRun(Device("none"), std::string("x ~2 ") + key, 100), GrabTextProgram);
    EXPECT_EQ(run.exit_code(), 0);
    // The x takes one key test, ~2 lets two pass without a key, and the ending key is read in the
    // fourth. F1 and Up end this program, although grabvga runs on after them.
    EXPECT_EQ(run.machine().Stats().key_tests, 4u);
    EXPECT_EQ(run.machine().CurrentVideoMode(), pc::kModeText80);
  }
}

TEST(GrabTextProgram, LettersDigitsAndPunctuationDoNot) {
  for (const char* key : {"a", "Z", "0", "9", "!", "Space", "-"}) {
    SCOPED_TRACE(key);
    ProgramRunner run(MarkedRun(Device("none"), key, 3), GrabTextProgram);
    EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
  }
}

TEST(GrabTextProgram, WritesNoConsoleTextAndSetsNoMode) {
  test_support::FakeServices pc;
  pc.status_after = static_cast<std::uint8_t>(~pc::kSyncBit);  // never a sync
  pc.keys = {'q', 'S', 27};
  GrabTextProgram(pc);
  // The fake logs mode changes into the same string as text, as "[mode 3]" for example, so an
  // empty string rules out both.
  EXPECT_EQ(pc.console, "");
  // An empty queue shows that 'q' and 'S' did not end the loop and that 27 was read.
  EXPECT_EQ(pc.keys.size(), 0u);
}

TEST(GrabTextProgram, AbsentPortEnds) {
  ProgramRun run = MarkedRun(nullptr, "", 100);
  // Index 1 is printer port 2. A device there shows that the program does not move on to another
  // port when port 1 is absent.
  run.ports[1] = Device("none");
  ProgramRunner runner(std::move(run), GrabTextProgram);
  EXPECT_EQ(runner.exit_code(), 1);
  EXPECT_NE(runner.messages().find("Printer port 1 not present"), std::string::npos);
  EXPECT_EQ(runner.machine().Stats().captures + runner.machine().Stats().failed_captures, 0u);
}

TEST(GrabTextProgram, ArgumentChoosesThePort) {
  // Port 1 stays empty, so a program that ignored its argument would end with code 1 and no
  // capture.
  ProgramRun run = MarkedRun(nullptr, "Esc", 100);
  run.ports[3] = std::make_unique<FieldDevice>(Picture);
  run.args = {"4"};
  ProgramRunner runner(std::move(run), GrabTextProgram);
  EXPECT_EQ(runner.exit_code(), 0);
  EXPECT_EQ(runner.machine().Stats().captures, 1u);
}

TEST(GrabTextProgram, NeedsFiveBuffers) {
  for (const auto& [buffers, code] : {std::pair{4, 203}, std::pair{5, 0}}) {
    SCOPED_TRACE(std::to_string(buffers) + " buffers of memory");
    ProgramRun run = MarkedRun(Device("none"), "Esc", 100);
    // Four buffers allow 120004 bytes and end in runtime error 203; five allow 150005 and the run
    // reaches Esc.
    run.memory_limit = static_cast<std::size_t>(buffers) * 30001;
    ProgramRunner runner(std::move(run), GrabTextProgram);
    EXPECT_EQ(runner.exit_code(), code);
  }
}

}  // namespace
}  // namespace grabtext
