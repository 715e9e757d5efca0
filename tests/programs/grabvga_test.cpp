// grabvga's live viewer as a whole program: start-up, the status rows, the
// live picture, the keys that freeze, resume and end it, and the restored
// video mode. Runs on the emulated PC, or on the scripted fake where the
// order of console calls is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/show_live.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_run.h"

namespace grabvga {
namespace {

using test_support::Device;
using test_support::FieldDevice;
using test_support::ProgramRun;
using test_support::ProgramRunner;

constexpr int kPictureColumns = 140;
constexpr int kPictureRows = 63;
constexpr const char* kSizeText = "X:140 Y:125";

// A picture with every grey level 2..12 (so that one phase alone already draws non-zero).
std::uint8_t Picture(int line, int sample) {
  return static_cast<std::uint8_t>(2 + (line * 3 + sample) % 11);
}

ProgramRun WithPort1(std::unique_ptr<devices::PortDevice> device, std::string keys,
                     std::uint64_t idle_tests) {
  ProgramRun run;
  run.ports[0] = std::move(device);
  run.keys = std::move(keys);
  run.stop_after_idle_key_tests = idle_tests;
  return run;
}

// Mode 13h keeps one byte per pixel, 320 to a row; row and column count from 0 and are not
// checked.
std::uint8_t Pixel(const std::uint8_t* graphics, int row, int column) {
  return graphics[row * 320 + column];
}

// Columns of one parity of the picture area that differ from the picture.
int ParityFaults(const std::uint8_t* graphics, int parity) {
  int faults = 0;
  for (int r = 0; r < kPictureRows; ++r) {
    for (int j = 0; j < 70; ++j) {
      if (Pixel(graphics, r, 2 * j + parity) != Picture(4 * r + parity, j)) ++faults;
    }
  }
  return faults;
}

bool ParityBlack(const std::uint8_t* graphics, int parity) {
  for (int r = 0; r < kPictureRows; ++r) {
    for (int j = 0; j < 70; ++j) {
      if (Pixel(graphics, r, 2 * j + parity) != 0) return false;
    }
  }
  return true;
}

// A file that cannot be opened gives an empty vector, so callers must check the size before they
// index into it. Binary mode keeps the bytes unchanged on every platform.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GrabVgaLive, NothingPluggedInShowsLostSyncAndABlackPicture) {
  ProgramRunner run(WithPort1(Device("none"), "", 6), GrabVgaProgram);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
  EXPECT_EQ(run.machine().CurrentVideoMode(), pc::kMode13h);
  EXPECT_EQ(run.ConsoleRow(20), kSizeText);
  EXPECT_EQ(run.ConsoleRow(22), "Lost Sync");
  EXPECT_EQ(run.ConsoleRow(24), "");
  EXPECT_EQ(run.ConsoleRow(25), "");
  const std::uint8_t* graphics = run.machine().Graphics();
  // Console rows are 8 pixels high, so the 19 rows above row 20 cover pixel rows 0 to 151. Status
  // text lives in the same graphics memory, which is why the check stops there.
  EXPECT_TRUE(std::all_of(graphics, graphics + 19 * 8 * 320, [](std::uint8_t b) { return b == 0; }))
      << "everything above row 20 stays black";
  // The loop makes one capture per key test, and without a signal each of them fails.
  EXPECT_EQ(run.machine().Stats().failed_captures, run.machine().Stats().key_tests);
}

TEST(GrabVgaLive, FourCapturesShowThePictureAndItsGreyPalette) {
  ProgramRunner run(WithPort1(std::make_unique<FieldDevice>(Picture), "", 8), GrabVgaProgram);
  const std::uint8_t* graphics = run.machine().Graphics();
  EXPECT_EQ(ParityFaults(graphics, 0), 0);
  EXPECT_EQ(ParityFaults(graphics, 1), 0);
  for (int r = 0; r < 19 * 8; ++r) {
    for (int c = 0; c < 320; ++c) {
      // Outside the picture, everything down to the status rows must still be black, so a write
      // past column 139 or row 62 fails here.
      if (r < kPictureRows && c < kPictureColumns) continue;
      ASSERT_EQ(Pixel(graphics, r, c), 0) << "row " << r << " column " << c;
    }
  }
  // Colour registers hold 6 bits per component, 0 to 63. Register 12, the brightest grey of the
  // picture, is 48, and register 14 is 56.
  for (std::uint8_t i = 0; i < 15; ++i) {
    EXPECT_EQ(run.machine().ColourRegister(i),
              (pc::Colour6{std::uint8_t(4 * i), std::uint8_t(4 * i), std::uint8_t(4 * i)}));
  }
  EXPECT_EQ(run.ConsoleRow(20), kSizeText);
  EXPECT_EQ(run.ConsoleRow(22), "");
  EXPECT_EQ(run.ConsoleRow(25), "Movie off");
}

TEST(GrabVgaLive, PatternDeviceShowsAll13GreyLevels) {
  ProgramRunner run(WithPort1(Device("pattern"), "", 8), GrabVgaProgram);
  std::set<std::uint8_t> levels;
  const std::uint8_t* graphics = run.machine().Graphics();
  for (int r = 0; r < kPictureRows; ++r) {
    for (int c = 0; c < kPictureColumns; ++c) levels.insert(Pixel(graphics, r, c));
  }
  EXPECT_EQ(levels.size(), 13u);
  // Thirteen distinct unsigned values with a maximum of 12 can only be 0 to 12, so the two checks
  // together prove that every level appears.
  EXPECT_EQ(*levels.rbegin(), 12);
}

TEST(GrabVgaLive, FreezeThenResume) {
  // The first capture is at phase 1 and draws the odd columns; the key then freezes the
  // picture before the even columns are ever drawn.
  for (const char* freeze : {"S", "s"}) {
    for (const char* resume : {"x", "F1", "Space"}) {
      SCOPED_TRACE(std::string(freeze) + " then " + resume);
      // The directory must outlive the run and the read of the dump, so it is declared before
      // both, inside the loop, and each combination gets its own.
      test_support::TempDir dumps;
      const auto frozen = dumps.path() / "frozen.bin";
      // The six empty key tests after the freeze key would be enough to draw both column parities
      // if the picture were still live. The dump is taken before the resume key, and six more
      // tests then complete the picture. With an idle limit of 0 the machine stops when the script
      // runs out.
      ProgramRunner run(
          WithPort1(std::make_unique<FieldDevice>(Picture),
                    std::string(freeze) + " ~6 dump:" + frozen.string() + " " + resume + " ~6", 0),
          GrabVgaProgram);
      EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
      const std::vector<std::uint8_t> shown = ReadBytes(frozen);
      // A whole mode 13h screen is 320 * 200 = 64000 bytes. The assertion stops the test before
      // the parity checks read a missing or short dump.
      ASSERT_EQ(shown.size(), 64000u);
      EXPECT_TRUE(ParityBlack(shown.data(), 0)) << "frozen before the even columns were drawn";
      EXPECT_FALSE(ParityBlack(shown.data(), 1)) << "the first capture drew the odd columns";
      EXPECT_EQ(ParityFaults(run.machine().Graphics(), 0), 0) << "live again";
      EXPECT_EQ(ParityFaults(run.machine().Graphics(), 1), 0);
    }
  }
}

TEST(GrabVgaLive, ControlKeysEndAndRestoreTheVideoMode) {
  for (const char* key : {"Esc", "Enter", "Backspace", "Tab", "Ctrl+C", "Ctrl+PgUp", "Ctrl+A"}) {
    SCOPED_TRACE(key);
    ProgramRunner run(
        WithPort1(std::make_unique<FieldDevice>(Picture), std::string("~3 ") + key, 100),
        GrabVgaProgram);
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.machine().CurrentVideoMode(), pc::kModeText80);
    // Three key tests pass without a key and the fourth reads it.
    EXPECT_EQ(run.machine().Stats().key_tests, 4u) << "ends in the cycle that reads the key";
  }
}

TEST(GrabVgaLive, RestoresTheModeLeftByTheConsoleStart) {
  // Text modes 1, 3 and 7 come back as they were, while the graphics modes 0x13 and 0x04 come back
  // as mode 3. Mode 0x13 is also the viewer's own mode, so that pair shows that the viewer's mode
  // is not simply left in place.
  const std::pair<std::uint8_t, std::uint8_t> kModes[] = {
      {0x03, 0x03}, {0x01, 0x01}, {0x07, 0x07}, {0x13, 0x03}, {0x04, 0x03}};
  for (const auto& [initial, restored] : kModes) {
    SCOPED_TRACE("initial mode " + std::to_string(initial));
    ProgramRun run = WithPort1(Device("none"), "Esc", 100);
    run.initial_mode = initial;
    ProgramRunner runner(std::move(run), GrabVgaProgram);
    EXPECT_EQ(runner.exit_code(), 0);
    EXPECT_EQ(runner.machine().CurrentVideoMode(), restored);
  }
}

TEST(GrabVgaLive, LettersAndDigitsDoNotEndIt) {
  // F1 and Up are extended keys like Ctrl+PgUp, which does end the viewer, so being an extended
  // key is not enough to end it.
  ProgramRunner run(WithPort1(Device("none"), "a Z 7 ! Space F1 Up", 5), GrabVgaProgram);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
}

// The order of console calls: the size row at start and again after the ending key,
// before the mode goes back.
TEST(GrabVgaLive, EndingKeyActsAndRewritesTheSizeRowFirst) {
  // Each list is one key as the program reads it; Ctrl+PgUp arrives as two codes, 0 and then 132.
  for (const std::vector<std::uint8_t>& keys :
       {std::vector<std::uint8_t>{27}, {13}, {8}, {9}, {3}, {0, 132}}) {
    SCOPED_TRACE("first key " + std::to_string(keys[0]));
    test_support::FakeServices pc;
    pc.status_after = static_cast<std::uint8_t>(~pc::kSyncBit);  // never a sync
    pc.keys.assign(keys.begin(), keys.end());
    GrabVgaProgram(pc);
    // Mode 19 is 13h, and "@1,20;" is a move to column 1, row 20. The blanks after the size belong
    // to the expected output. Lost Sync appears once because the key is read after the first
    // capture.
    EXPECT_EQ(pc.console,
              "[mode 19]@1,20;X:140 Y:125   @1,22;Lost Sync@1,20;X:140 Y:125   [mode 3]");
  }
}

TEST(GrabVgaLive, ArgumentChoosesThePort) {
  ProgramRun run;
  // Index 2 is printer port 3. Port 1 is left empty, so the default port could not produce the
  // failed capture expected below.
  run.ports[2] = Device("none");
  run.args = {"3"};
  run.keys = "Esc";
  ProgramRunner runner(std::move(run), GrabVgaProgram);
  EXPECT_EQ(runner.exit_code(), 0);
  EXPECT_EQ(runner.machine().Stats().failed_captures, 1u) << "the capture ran on port 3";
}

TEST(GrabVgaLive, AbsentPortEndsAfterRestoringTheMode) {
  ProgramRun run;
  // Port 1 has a device, but the argument asks for port 2, which is absent; the viewer must not
  // fall back.
  run.ports[0] = Device("none");
  run.args = {"2"};
  ProgramRunner runner(std::move(run), GrabVgaProgram);
  EXPECT_EQ(runner.exit_code(), 1);
  EXPECT_EQ(runner.machine().CurrentVideoMode(), pc::kModeText80);
  EXPECT_EQ(runner.ConsoleRow(1), "Printer port 2 not present") << "written after the restore";
  EXPECT_NE(runner.messages().find("Printer port 2 not present"), std::string::npos);
  EXPECT_EQ(runner.machine().Stats().captures + runner.machine().Stats().failed_captures, 0u);
}

TEST(GrabVgaLive, OutOfMemoryInInitEndsWith203InMode13h) {
  ProgramRun run = WithPort1(Device("none"), "Esc", 100);
  run.memory_limit = 5 * 30001;  // one buffer short of six
  ProgramRunner runner(std::move(run), GrabVgaProgram);
  EXPECT_EQ(runner.exit_code(), 203);
  // The runtime error ends the program before it restores the mode, unlike the absent port, where
  // the text mode is back before the message.
  EXPECT_EQ(runner.machine().CurrentVideoMode(), pc::kMode13h);
  EXPECT_NE(runner.messages().find("Runtime error 203 at "), std::string::npos);
  EXPECT_EQ(runner.machine().Stats().key_tests, 0u);
}

// Every image byte, at each phase, shows as its table entry; the other columns and rows keep
// what they held. Also with a table copy that is not the usual one, which is then looked up.
TEST(GrabVgaLive, ShowLiveDrawsEachByteThroughTheTableCopy) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> buffer(digitiser::kBufferBytes);
  for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(random());
  // The table copy sits at the start of the buffer and the image follows at offset 256. Random
  // bytes make the picture use entries from all over the table.
  std::copy(digitiser::IntensityTable.begin(), digitiser::IntensityTable.end(), buffer.begin());
  for (const bool usual_table : {true, false}) {
    // The changed entry is never put back, so the usual table has to be tested first.
    if (!usual_table) buffer[0x9C] = 200;
    for (std::uint8_t phase = 0; phase < 4; ++phase) {
      SCOPED_TRACE(std::string(usual_table ? "usual" : "changed") + " table, phase " +
                   std::to_string(phase));
      // The digitiser is filled in by hand, without Init; Image only points into the vector, which
      // must outlive it.
      digitiser::VgaDigitiser d;
      d.Image = buffer.data();
      d.Width = 70;
      d.ImageSize = 250 * 70;
      d.Phase = phase;
      test_support::FakeServices pc;
      for (std::size_t i = 0; i < pc.graphics.size(); ++i) {
        // A varied background makes a stray write visible, which an all-black screen would hide
        // when the value written is 0.
        pc.graphics[i] = static_cast<std::uint8_t>(i * 7 + 3);
      }
      std::vector<std::uint8_t> expected = pc.graphics;
      // Only the low bit of the phase matters for drawing: phases 0 and 2 fill the even columns, 1
      // and 3 the odd ones.
      const unsigned q = phase & 1u;
      for (unsigned r = 0; 4 * r + q < 250; ++r) {
        for (unsigned j = 0; j < 70; ++j) {
          expected[r * 320 + q + 2 * j] = buffer[buffer[256 + (4 * r + q) * 70 + j]];
        }
      }
      ShowLive(d, pc);
      // The whole graphics memory is compared, so pixels that should have kept their background
      // count as well.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(pc.graphics[i], expected[i]) << "row " << i / 320 << ", column " << i % 320;
      }
    }
  }
}

}  // namespace
}  // namespace grabvga
