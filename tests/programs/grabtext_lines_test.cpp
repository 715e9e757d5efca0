// Which picture lines grabtext shows: image lines 14, 24, ..., 244 in text
// rows 0 to 23, on a picture whose every line differs from its neighbours, so
// that a row showing the line above or below is caught.
#include <gtest/gtest.h>

#include <string>

#include "grabtext/grabtext_program.h"
#include "grabtext/show_text.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/program_run.h"

namespace grabtext {
namespace {

// Neighbouring lines differ in every sample, and so do lines ten apart.
std::uint8_t LinePicture(int line, int sample) {
  return static_cast<std::uint8_t>((line + 2 * sample) % 13);
}

TEST(GrabTextLines, RowRShowsImageLine14Plus10R) {
  test_support::ProgramRun run;
  run.ports[0] = std::make_unique<test_support::FieldDevice>(LinePicture);
  run.stop_after_idle_key_tests = 8;  // four captures and more: every phase, both cell parities
  test_support::ProgramRunner runner(std::move(run), GrabTextProgram);
  ASSERT_EQ(runner.exit_code(), machine::kStoppedExitCode);
  const std::uint8_t* text = runner.machine().Text();
  for (int r = 0; r < 24; ++r) {
    for (int j = 0; j < 40; ++j) {
      const std::uint8_t grey = LinePicture(14 + 10 * r, j);
      for (int parity = 0; parity < 2; ++parity) {
        const std::uint8_t* cell = text + 160 * r + 2 * (2 * j + parity);
        ASSERT_EQ(cell[0], ShadeChars[grey])
            << "row " << r << " sample " << j << " cell " << parity;
        ASSERT_EQ(cell[1], ShadeAttrs[grey])
            << "row " << r << " sample " << j << " cell " << parity;
      }
    }
  }
}

}  // namespace
}  // namespace grabtext
