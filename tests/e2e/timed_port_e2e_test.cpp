// grabvga on a port on the host's clock (timed:pattern, each read 1.5 us): sampled, its
// picture has the pattern's bands across the full width; read direct, as a real port at
// that speed would be, it is narrower. The runs are paced, so a capture the machine's own
// load broke (a gap in the samples) makes the test skip rather than fail.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPictureRows = 63;
constexpr int kPictureColumns = 140;
constexpr int kScreenWidth = 320;

struct Screen {
  std::vector<std::uint8_t> bytes;
  std::string err;
};

Screen RunGrabvga(const std::vector<std::string>& options) {
  test_support::TempDir dir;
  std::vector<std::string> argv = {test_support::BuiltProgram("grabvga"), "--display=none",
                                   "--stats"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--keys=~30 dump:screen.bin Esc");
  test_support::ProcessOptions process;
  process.work_dir = dir.path().string();
  const auto run = test_support::RunProcess(argv, process);
  std::ifstream in(dir.path() / "screen.bin", std::ios::binary);
  return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), run.err};
}

// Each picture row's grey, taken as the commonest of its even (image line 4r) and of its
// odd (line 4r + 1) columns, and how many of its 140 columns show it.
struct Row {
  std::array<std::uint8_t, 2> grey{};
  int columns = 0;
};

std::vector<Row> Rows(const std::vector<std::uint8_t>& screen) {
  std::vector<Row> rows(kPictureRows);
  for (int r = 0; r < kPictureRows; ++r) {
    for (int parity = 0; parity < 2; ++parity) {
      std::map<std::uint8_t, int> count;
      for (int c = parity; c < kPictureColumns; c += 2) ++count[screen[r * kScreenWidth + c]];
      auto best = count.begin();
      for (auto it = count.begin(); it != count.end(); ++it) {
        if (it->second > best->second) best = it;
      }
      rows[r].grey[parity] = best->first;
      rows[r].columns += best->second;
    }
  }
  return rows;
}

TEST(TimedPort, SampledShowsThePatternsBandsAtFullWidthDirectANarrowerPicture) {
  const Screen pattern = RunGrabvga({"--unpaced"});
  ASSERT_EQ(pattern.bytes.size(), 64000u) << pattern.err;
  const std::vector<Row> want = Rows(pattern.bytes);

  const Screen sampled = RunGrabvga({"--lpt1=timed:pattern"});
  ASSERT_EQ(sampled.bytes.size(), 64000u) << sampled.err;
  int same = 0, full = 0;
  const std::vector<Row> rows = Rows(sampled.bytes);
  for (int r = 0; r < kPictureRows; ++r) {
    if (rows[r].grey == want[r].grey) ++same;
    if (rows[r].columns >= kPictureColumns * 3 / 4) ++full;  // the bar takes a few
  }
  const bool gaps = sampled.err.find(" had a gap in the port's samples") != std::string::npos;
  if ((same < kPictureRows * 3 / 4 || full < kPictureRows * 3 / 4) && gaps) {
    GTEST_SKIP() << "the machine's load broke captures (" << same << " rows the pattern's, "
                 << full << " at full width): " << sampled.err;
  }
  EXPECT_GE(same, kPictureRows * 3 / 4) << sampled.err;
  EXPECT_GE(full, kPictureRows * 3 / 4) << sampled.err;

  // Read direct, a line gets about 42 of the 78 reads the picture was timed for: the right
  // part of each row is past the line's end, not the band.
  const Screen direct = RunGrabvga({"--lpt1=timed:pattern", "--port-sampling=direct"});
  ASSERT_EQ(direct.bytes.size(), 64000u) << direct.err;
  int narrow = 0;
  for (const Row& row : Rows(direct.bytes)) {
    if (row.columns < kPictureColumns * 3 / 4) ++narrow;
  }
  EXPECT_GE(narrow, kPictureRows * 3 / 4);
}

TEST(TimedPort, TheProbeGivesThePortsOwnReadsALineBesideTheProgramsAndLooksRight) {
  test_support::TempDir dir;
  test_support::ProcessOptions process;
  process.work_dir = dir.path().string();
  const auto sampled = test_support::RunProcess(
      {test_support::BuiltProgram("grabvga"), "--probe", "--json", "--lpt1=timed:pattern"},
      process);
  EXPECT_EQ(sampled.exit_code, 0) << sampled.err;
  auto number = [&](const std::string& name) {
    const std::size_t at = sampled.out.find("\"" + name + "\":");
    return at == std::string::npos ? -1.0 : std::stod(sampled.out.substr(at + name.size() + 3));
  };
  EXPECT_NEAR(number("reads_per_line"), 78, 0.5) << sampled.out;
  // 1.5 us a read and the sampler's own time: 30 to 43 of the port's reads a line.
  const double port_reads = number("port_reads_per_line");
  EXPECT_GT(port_reads, 25);
  EXPECT_LT(port_reads, 43.5);
  if (sampled.out.find("\"verdict\":\"looks right\"") == std::string::npos) {
    if (sampled.out.find("\"gaps\":0,") == std::string::npos) {
      GTEST_SKIP() << "the machine's load broke fields: " << sampled.out;
    }
    ADD_FAILURE() << sampled.out;
  }

  const auto direct =
      test_support::RunProcess({test_support::BuiltProgram("grabvga"), "--probe",
                                "--lpt1=timed:pattern", "--port-sampling=direct"},
                               process);
  EXPECT_EQ(direct.exit_code, 0) << direct.err;
  EXPECT_NE(direct.out.find("% narrower than intended"), std::string::npos) << direct.out;
  EXPECT_EQ(direct.out.find("the port's own reads"), std::string::npos) << direct.out;
}

}  // namespace
