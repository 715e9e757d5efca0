// The rows the movie player draws: whole rows of RowBytes until FrameBytes
// bytes have been passed, so a frame of exactly n rows draws n rows and
// leaves the screen row after them as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "grabvga/movie_player.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_run.h"

namespace grabvga {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUntouched = 0xEE;

struct RowsCase {
  std::uint16_t row_bytes;
  std::uint16_t frame_bytes;
  int rows;  // screen rows drawn
};

TEST(ShowFrame, DrawsWholeRowsUntilFrameBytesArePassedAndNoMore) {
  const RowsCase cases[] = {
      {100, 300, 3},          // a whole multiple: the last row is row 2
      {100, 301, 4},          // one byte more takes a row more
      {100, 299, 3},          // a part row is drawn whole
      {140, 0, 1},            // at least one row
      {150, 199 * 150, 199},  // a whole multiple near the end of the screen
      {320, 320, 1},          // one whole screen row
  };
  Bytes buffer(digitiser::kBufferBytes);
  for (std::size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = static_cast<std::uint8_t>(1 + i % 251);
  for (const RowsCase& c : cases) {
    SCOPED_TRACE("RowBytes " + std::to_string(c.row_bytes) + ", FrameBytes " +
                 std::to_string(c.frame_bytes));
    test_support::FakeServices pc;
    std::fill(pc.graphics.begin(), pc.graphics.end(), kUntouched);
    ShowFrame(c.row_bytes, c.frame_bytes, buffer.data(), pc);
    for (int r = 0; r < 200; ++r) {
      for (int x = 0; x < 320; ++x) {
        const bool drawn = r < c.rows && x < c.row_bytes;
        const std::uint8_t want = drawn ? buffer[r * c.row_bytes + x] : kUntouched;
        ASSERT_EQ(pc.graphics[320 * r + x], want) << "row " << r << " column " << x;
      }
    }
  }
}

Bytes Movie(std::uint16_t frame_bytes, std::uint16_t row_bytes, std::uint8_t fill) {
  const HeaderBytes h = EncodeHeader({0, frame_bytes, row_bytes});
  Bytes movie(h.begin(), h.end());
  movie.insert(movie.end(), frame_bytes, fill);
  return movie;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(Player, FrameOfExactlyThreeRowsLeavesTheFourthRowAsItWas) {
  // QUIB1 fills the frame buffer with 9s and draws them in columns 0..9 of rows 0..99;
  // QUIB2 then draws three rows of 100 bytes. A fourth row would copy the 9s still in the
  // buffer after its 300 bytes over columns 10..99 of row 3, which are black.
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("none");
  run.keys = "1 ~2 2 ~2";
  run.stop_after_idle_key_tests = 0;
  run.prepare = [](machine::EmulatedPc&, const fs::path& dir) {
    WriteFile(dir / "QUIB1.MOV", Movie(1000, 10, 9));
    WriteFile(dir / "QUIB2.MOV", Movie(300, 100, 5));
  };
  test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
  EXPECT_EQ(runner.exit_code(), machine::kStoppedExitCode);
  const std::uint8_t* g = runner.machine().Graphics();
  for (int r = 0; r < 5; ++r) {
    for (int x = 0; x < 120; ++x) {
      const std::uint8_t want = r < 3 ? (x < 100 ? 5 : 0) : (x < 10 ? 9 : 0);
      ASSERT_EQ(g[320 * r + x], want) << "row " << r << " column " << x;
    }
  }
}

}  // namespace
}  // namespace grabvga
