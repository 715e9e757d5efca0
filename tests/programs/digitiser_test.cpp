// The digitiser core: the intensity table, phase decoding, and set-up and
// capture against a scripted port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "digitiser/decode.h"
#include "digitiser/digitiser.h"
#include "digitiser/intensity_table.h"
#include "pc/printer_port.h"
#include "tests/support/fake_services.h"

namespace digitiser {
namespace {

using test_support::FakeHalt;
using test_support::FakeServices;
using test_support::PortEvent;
using Kind = PortEvent::Kind;

constexpr std::uint8_t kSync = pc::kSyncBit;
constexpr std::uint16_t kBase = pc::kPrinterPortBases[0];
constexpr std::uint16_t kStatus = kBase + pc::kStatusOffset;

std::vector<std::uint8_t> Repeat(std::uint8_t value, std::size_t n) {
  return std::vector<std::uint8_t>(n, value);
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

unsigned LevelAt(std::uint8_t byte, unsigned phase) {
  return byte >> (2 * phase) & 3u;
}

// ---- IntensityTable ----

TEST(IntensityTable, EveryEntryIsTheHighestLevelThenTheHighestPhaseReachingIt) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    unsigned top_level = 0, top_phase = 0;
    for (unsigned p = 0; p < 4; ++p) {
      const unsigned level = LevelAt(static_cast<std::uint8_t>(b), p);
      if (level != 0 && level >= top_level) {
        top_level = level;
        top_phase = p;
      }
    }
    const unsigned expected = top_level == 0 ? 0 : 4 * (top_level - 1) + top_phase + 1;
    EXPECT_EQ(IntensityTable[b], expected);
  }
}

TEST(IntensityTable, SampleEntries) {
  const std::pair<std::uint8_t, int> kSamples[] = {
      {0x00, 0}, {0x01, 1}, {0x04, 2}, {0x05, 2},  {0x10, 3},  {0x40, 4},
      {0x02, 5}, {0x90, 8}, {0x03, 9}, {0x0D, 10}, {0xB0, 11}, {0xC0, 12},
  };
  for (const auto& [byte, grey] : kSamples) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    EXPECT_EQ(IntensityTable[byte], grey);
  }
  // A phase-3 level of 3 gives 12 whatever the other phases hold.
  for (unsigned low = 0; low < 64; ++low) EXPECT_EQ(IntensityTable[0xC0 | low], 12);
}

// ---- Decode ----

// A stretch of image bytes (offset from the start of the lines) expected to hold `level`
// at the decoded phase.
struct Stretch {
  std::size_t first;
  std::size_t count;
  unsigned level;
};

struct DecodeCase {
  std::string name;
  std::uint8_t phase;
  std::uint16_t width;
  std::uint16_t image_size;
  std::uint8_t fill;  // every image byte (and the table area) before decoding
  std::vector<std::uint8_t> raw;
  std::uint16_t count;          // 0: raw.size()
  std::vector<Stretch> stored;  // everything else keeps `fill`
};

// ctest lists a case by its name, not by its bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

// A line: `syncs` sync samples, then the picture samples.
std::vector<std::uint8_t> Line(std::size_t syncs, std::vector<std::uint8_t> picture) {
  return Join({Repeat(kSync, syncs), picture});
}

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  cases.push_back({"all_zero_fills_line_0_then_runs_out",
                   0,
                   70,
                   17500,
                   0xFF,
                   Repeat(0, 20000),
                   0,
                   {{0, 70, 0}}});
  cases.push_back({"all_sync_stores_nothing", 1, 70, 17500, 0x5A, Repeat(kSync, 20000), 0, {}});
  {
    // Sync, 11 picture samples of level 1 (the first dropped), sync: 10 stored, 60 cleared.
    cases.push_back({"short_line_cut_by_sync",
                     1,
                     70,
                     17500,
                     0xFF,
                     Join({Line(3, Repeat(0x10, 11)), Repeat(kSync, 1)}),
                     0,
                     {{0, 10, 1}, {10, 60, 0}}});
  }
  // A sync inside a line of the builds' widths with a whole line of samples still to come
  // (as a real field gives, not a field's last line): the line is cut there wherever the
  // sync falls, in the first sixteen samples, the middle or the last sixteen, and the next
  // line is stored whole. The cutting sync carries level bits, which must not be stored.
  for (const std::uint16_t width : {std::uint16_t{70}, std::uint16_t{40}}) {
    for (const std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{16},
                                  std::size_t{width / 2u}, std::size_t{width - 1u}}) {
      const std::vector<Stretch> stored = {{0, cut, 1}, {cut, width - cut, 0}, {width, width, 2}};
      cases.push_back({"sync_at_" + std::to_string(cut) + "_of_" + std::to_string(width), 2, width,
                       static_cast<std::uint16_t>(250 * width), 0xFF,
                       Join({Line(3, Repeat(0x10, cut + 1)), Repeat(kSync | 0x70, 1),
                             Line(2, Repeat(0x30, width + 9)), Repeat(kSync, 1)}),
                       0, stored});
    }
  }
  {
    // Levels count bits 6, 5 and 4; bit 3 and the low bits are ignored.
    const std::vector<std::uint8_t> picture = {0x00, 0x70, 0x50, 0x08, 0x10, 0x20,
                                               0x40, 0x60, 0x30, 0x7F, 0x0F, 0x18};
    cases.push_back({"levels_from_bits_6_5_4",
                     3,
                     11,
                     2750,
                     0x00,
                     Line(2, picture),
                     0,
                     {{0, 1, 3},
                      {1, 1, 2},
                      {2, 1, 0},
                      {3, 1, 1},
                      {4, 1, 1},
                      {5, 1, 1},
                      {6, 1, 2},
                      {7, 1, 2},
                      {8, 1, 3},
                      {9, 1, 0},
                      {10, 1, 1}}});
  }
  // Phase 2 touches only bits 4 and 5, whatever the other phases hold.
  cases.push_back(
      {"phase_2_sets_bits_4_5_only", 2, 4, 1000, 0x00, Line(1, Repeat(0x70, 5)), 0, {{0, 4, 3}}});
  cases.push_back({"phase_6_acts_as_2_clearing_bits_4_5_only",
                   6,
                   4,
                   1000,
                   0xFF,
                   Line(1, Repeat(0x08, 5)),
                   0,
                   {{0, 4, 0}}});
  // Full lines pass over their extra picture samples up to the next sync.
  cases.push_back(
      {"full_lines_skip_to_next_sync",
       0,
       4,
       1000,
       0xFF,
       Join({Line(2, Join({Repeat(0x30, 5), Repeat(0x10, 3)})),
             Line(6, Join({Repeat(0x00, 1), Repeat(0x10, 4), Repeat(0x30, 9)})), Repeat(kSync, 1)}),
       0,
       {{0, 4, 2}, {4, 4, 1}}});
  // Samples running out (the end of the raw bytes, or Count) leave the rest as it was.
  cases.push_back(
      {"raw_runs_out_mid_line", 1, 70, 17500, 0xFF, Line(1, Repeat(0x20, 31)), 0, {{0, 30, 1}}});
  cases.push_back({"count_stops_before_the_raw_ends",
                   1,
                   70,
                   17500,
                   0xFF,
                   Line(1, Repeat(0x20, 60)),
                   22,
                   {{0, 20, 1}}});
  {
    // Decoding stops at the end of the image even when samples remain.
    std::vector<std::uint8_t> raw;
    for (int line = 0; line < 5; ++line) {
      const auto more = Line(3, Repeat(0x50, 6));
      raw.insert(raw.end(), more.begin(), more.end());
    }
    cases.push_back({"stops_at_the_end_of_the_image", 0, 4, 12, 0x00, raw, 0, {{0, 12, 2}}});
  }
  return cases;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, StoresLevelsInThePhaseBitsOnly) {
  const DecodeCase& c = GetParam();
  std::vector<std::uint8_t> image(kBufferBytes, c.fill);
  const auto count = static_cast<std::uint16_t>(c.count != 0 ? c.count : c.raw.size());
  Decode(c.phase, count, c.width, c.image_size, image, c.raw);

  std::vector<int> expected_level(kBufferBytes, -1);  // -1: keeps the fill
  for (const Stretch& s : c.stored) {
    for (std::size_t i = 0; i < s.count; ++i) expected_level[kTableBytes + s.first + i] = s.level;
  }
  const unsigned phase = c.phase & 3u;
  const std::uint8_t others = static_cast<std::uint8_t>(~(3u << 2 * phase));
  int faults = 0;
  for (std::size_t i = 0; i < image.size() && faults < 5; ++i) {
    const std::uint8_t want =
        expected_level[i] < 0
            ? c.fill
            : static_cast<std::uint8_t>((c.fill & others) | expected_level[i] << 2 * phase);
    if (image[i] != want) {
      ++faults;
      ADD_FAILURE() << "image byte " << i << " (line byte " << static_cast<long>(i) - kTableBytes
                    << "): got " << int{image[i]} << ", want " << int{want};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Init ----

template <typename D>
void ExpectInitialised(const D& d, const FakeServices& pc, std::size_t buffers) {
  std::vector<const std::uint8_t*> all(d.RawBuffer.begin(), d.RawBuffer.end());
  all.push_back(d.Image);
  if constexpr (D::kBuild.movie) all.push_back(d.Frame);
  ASSERT_EQ(all.size(), buffers);
  for (std::size_t b = 0; b < all.size(); ++b) {
    SCOPED_TRACE("buffer " + std::to_string(b));
    ASSERT_NE(all[b], nullptr);
    const bool has_table = b >= 4;
    const std::size_t start = has_table ? kTableBytes : 0;
    if (has_table) {
      EXPECT_TRUE(std::equal(IntensityTable.begin(), IntensityTable.end(), all[b]));
    }
    EXPECT_EQ(std::count(all[b] + start, all[b] + kBufferBytes, 0), kBufferBytes - start);
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "buffers shared";
  EXPECT_TRUE(pc.events.empty()) << "Init touches no port";
}

TEST(Init, GrabVgaBuildHasSixClearedBuffers) {
  FakeServices pc;
  VgaDigitiser d;
  Init(d, pc);
  ExpectInitialised(d, pc, 6);
  EXPECT_EQ(d.MovieNumber, 0);
}

TEST(Init, GrabTextBuildHasFiveClearedBuffers) {
  FakeServices pc;
  TextDigitiser d;
  Init(d, pc);
  ExpectInitialised(d, pc, 5);
  static_assert(sizeof(TextDigitiser) < sizeof(VgaDigitiser), "grabtext has no movie fields");
}

// ---- Setup ----

struct PortNameCase {
  std::string name;
  std::uint16_t index;
};

void PrintTo(const PortNameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class SetupTest : public testing::TestWithParam<PortNameCase> {};

TEST_P(SetupTest, FirstCharacterChoosesThePort) {
  FakeServices pc;
  pc.port_bases = pc::kPrinterPortBases;
  VgaDigitiser d;
  Init(d, pc);
  digitiser::Setup(d, pc, GetParam().name);
  const std::uint16_t base = pc::kPrinterPortBases[GetParam().index];
  EXPECT_EQ(d.PortIndex, GetParam().index);
  EXPECT_EQ(d.DataPort, base);
  EXPECT_EQ(d.StatusPort, base + 1);
  const std::vector<PortEvent> expected = {{Kind::kWrite, static_cast<std::uint16_t>(base + 2), 4},
                                           {Kind::kWrite, base, 255}};
  EXPECT_EQ(pc.events, expected);
}

INSTANTIATE_TEST_SUITE_P(Names, SetupTest,
                         testing::Values(PortNameCase{"", 0}, PortNameCase{"1", 0},
                                         PortNameCase{"5", 0}, PortNameCase{"x", 0},
                                         PortNameCase{"2", 1}, PortNameCase{"3", 2},
                                         PortNameCase{"4abc", 3}),
                         [](const auto& info) {
                           return info.param.name.empty() ? std::string("empty")
                                                          : "name_" + info.param.name;
                         });

TEST(Setup, CaptureDefaultsOfBothBuilds) {
  FakeServices pc;
  VgaDigitiser vga;
  vga.Phase = 3;
  vga.FrameCount = 9;
  Init(vga, pc);
  digitiser::Setup(vga, pc, "1");
  EXPECT_EQ(vga.SampleCount, 20000);
  EXPECT_EQ(vga.Phase, 0);
  EXPECT_EQ(vga.Width, 70);
  EXPECT_EQ(vga.ImageSize, 17500);
  EXPECT_EQ(vga.FrameCount, 0);

  TextDigitiser text;
  Init(text, pc);
  digitiser::Setup(text, pc, "1");
  EXPECT_EQ(text.SampleCount, 20000);
  EXPECT_EQ(text.Phase, 0);
  EXPECT_EQ(text.Width, 40);
  EXPECT_EQ(text.ImageSize, 10000);
}

TEST(Setup, AbsentPortStopsWithoutTouchingAnyPort) {
  for (const std::uint16_t index : {0, 1, 3}) {
    SCOPED_TRACE("port index " + std::to_string(index));
    FakeServices pc;
    pc.port_bases = {0x378, 0x278, 0x3BC, 0x2BC};
    pc.port_bases[index] = 0;
    TextDigitiser d;
    Init(d, pc);
    std::string console_at_stop;
    int code = -1;
    try {
      digitiser::Setup(d, pc, std::string(1, static_cast<char>('1' + index)),
                       [&] { console_at_stop = "before_stop:" + pc.console; });
    } catch (const FakeHalt& halt) {
      code = halt.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(console_at_stop, "before_stop:") << "the hook runs before the message";
    EXPECT_EQ(pc.console, "Printer port " + std::to_string(index + 1) + " not present");
    EXPECT_TRUE(pc.events.empty());
    EXPECT_FALSE(pc.TouchedPorts(0, 2));
  }
}

// ---- ReadField and Grab ----

class CaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    Init(d_, pc_);
    digitiser::Setup(d_, pc_, "1");
    pc_.events.clear();
    for (std::uint8_t*& raw : d_.RawBuffer) std::fill_n(raw, kBufferBytes, 0xC3);
  }
  // Starts a case: the script from its start, quick runs of `quick_run` reads (0: none).
  void StartCase(std::size_t quick_run) {
    pc_.events.clear();
    pc_.RestartScript();
    pc_.quick_run_length = quick_run;
  }
  // Status reads before the block read, those that quick runs answered included.
  std::size_t WaitReads() const {
    return pc_.EventsOf(Kind::kBlockRead).empty() ? pc_.StatusReads() : pc_.reads_before_block;
  }
  bool RawUntouched(unsigned phase) const {
    return std::all_of(d_.RawBuffer[phase], d_.RawBuffer[phase] + kBufferBytes,
                       [](std::uint8_t b) { return b == 0xC3; });
  }

  FakeServices pc_;
  VgaDigitiser d_;
};

// Quick runs the services may offer the wait: none (each read a call), runs that end at odd
// places and mid-word, and runs longer than any wait.
constexpr std::size_t kQuickRuns[] = {0, 1, 7, 13, 64, 20000};

TEST_F(CaptureTest, StreamThatNeverChangesFailsAfter16999Reads) {
  for (const std::size_t quick_run : kQuickRuns) {
    for (const std::uint8_t forever : {std::uint8_t{0x00}, std::uint8_t{0x7F}, kSync}) {
      SCOPED_TRACE("status byte " + std::to_string(forever) + ", quick runs of " +
                   std::to_string(quick_run));
      StartCase(quick_run);
      pc_.status_after = forever;
      const std::uint8_t phase = static_cast<std::uint8_t>((d_.Phase + 1) % 4);
      EXPECT_FALSE(Grab(d_, pc_));
      EXPECT_EQ(WaitReads(), 16999u);
      EXPECT_TRUE(pc_.EventsOf(Kind::kBlockRead).empty());
      EXPECT_TRUE(RawUntouched(phase));
      EXPECT_EQ(pc_.events.back(), (PortEvent{Kind::kWrite, kBase, 63})) << "data back to 63";
    }
  }
}

TEST_F(CaptureTest, BudgetIsSharedByBothStages) {
  // k sync samples, 8 picture, 8 sync: the wait takes k + 16 reads.
  for (const std::size_t quick_run : kQuickRuns) {
    for (const auto& [k, ok] : {std::pair{16983, true}, std::pair{16984, false}}) {
      SCOPED_TRACE("leading sync samples " + std::to_string(k) + ", quick runs of " +
                   std::to_string(quick_run));
      StartCase(quick_run);
      pc_.status_script = Join({Repeat(kSync, k), Repeat(0, 8), Repeat(kSync, 8)});
      std::fill_n(d_.RawBuffer[0], kBufferBytes, 0xC3);
      EXPECT_EQ(ReadField(pc_, kStatus, 20000, d_.RawBuffer[0]), ok);
      EXPECT_EQ(WaitReads(), ok ? static_cast<std::size_t>(k + 16) : 16999u);
      EXPECT_EQ(RawUntouched(0), !ok);
    }
  }
}

TEST_F(CaptureTest, BlockReadStartsAfterTheFirstRunOf8SyncsFollowing8PictureSamples) {
  struct StreamCase {
    std::string name;
    std::vector<std::uint8_t> wait;         // what the wait should consume
    std::vector<std::uint8_t> opens_block;  // what the block should start with
  };
  const StreamCase cases[] = {
      {"7_1_8_8", Join({Repeat(0, 7), Repeat(kSync, 1), Repeat(0, 8), Repeat(kSync, 8)}), {}},
      {"picture_run_restarted_by_sync",
       Join({Repeat(kSync, 3), Repeat(0x70, 5), Repeat(kSync, 1), Repeat(0x10, 8), Repeat(kSync, 7),
             Repeat(0, 1), Repeat(kSync, 8)}),
       {}},
      {"long_sync_opens_the_block", Join({Repeat(0, 8), Repeat(kSync, 8)}), Repeat(kSync, 5)},
      // Sync samples 20 to 27: a run that lookahead by 16 samples from sample 8 splits.
      {"sync_run_across_sixteen", Join({Repeat(0, 8), Repeat(0x10, 12), Repeat(kSync, 8)}), {}},
  };
  for (const std::size_t quick_run : kQuickRuns) {
    for (const StreamCase& c : cases) {
      SCOPED_TRACE(c.name + ", quick runs of " + std::to_string(quick_run));
      StartCase(quick_run);
      std::vector<std::uint8_t> block = c.opens_block;
      for (int i = 0; block.size() < 20000; ++i) block.push_back(static_cast<std::uint8_t>(i * 7));
      pc_.status_script = Join({c.wait, block});
      ASSERT_TRUE(ReadField(pc_, kStatus, 20000, d_.RawBuffer[2]));
      EXPECT_EQ(WaitReads(), c.wait.size());
      const auto blocks = pc_.EventsOf(Kind::kBlockRead, kStatus);
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_EQ(blocks[0].count, 20000);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), d_.RawBuffer[2]));
      EXPECT_EQ(d_.RawBuffer[2][20000], 0xC3) << "nothing stored past Count";
    }
  }
}

TEST_F(CaptureTest, FourGrabsCycleThePhases) {
  // Each capture: a few picture samples, then sync, then the block.
  const auto field = Join({Repeat(0, 8), Repeat(kSync, 8), Repeat(0x10, 20000)});
  for (int i = 0; i < 4; ++i)
    pc_.status_script.insert(pc_.status_script.end(), field.begin(), field.end());
  const std::uint8_t kPhases[] = {1, 2, 3, 0};
  const std::uint8_t kData[] = {127, 191, 255, 63};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("grab " + std::to_string(i));
    pc_.events.clear();
    ASSERT_TRUE(Grab(d_, pc_));
    EXPECT_EQ(d_.Phase, kPhases[i]);
    // Only this phase's buffer has been filled so far, with every earlier phase's.
    for (int later = i + 1; later < 4; ++later) EXPECT_TRUE(RawUntouched(kPhases[later]));
    EXPECT_EQ(d_.RawBuffer[kPhases[i]][0], 0x10);
    // Data write, interrupts off, the wait and block on the status port only, interrupts
    // on, data back to 63.
    ASSERT_GE(pc_.events.size(), 5u);
    EXPECT_EQ(pc_.events.front(), (PortEvent{Kind::kWrite, kBase, kData[i]}));
    EXPECT_EQ(pc_.events[1].kind, Kind::kDisable);
    for (std::size_t e = 2; e + 3 < pc_.events.size(); ++e) {
      EXPECT_EQ(pc_.events[e], (PortEvent{Kind::kRead, kStatus, pc_.events[e].value}));
    }
    EXPECT_EQ(pc_.events[pc_.events.size() - 3], (PortEvent{Kind::kBlockRead, kStatus, 0, 20000}));
    EXPECT_EQ(pc_.events[pc_.events.size() - 2].kind, Kind::kEnable);
    EXPECT_EQ(pc_.events.back(), (PortEvent{Kind::kWrite, kBase, 63}));
  }
}

TEST_F(CaptureTest, FailedGrabStillAdvancesThePhase) {
  pc_.status_after = kSync;
  for (const std::uint8_t phase : {1, 2, 3, 0, 1}) {
    EXPECT_FALSE(Grab(d_, pc_));
    EXPECT_EQ(d_.Phase, phase);
  }
  for (unsigned p = 0; p < 4; ++p) EXPECT_TRUE(RawUntouched(p));
}

// ---- Decode of the record: the build's start offset and the phase's raw buffer ----

TEST(DecodeRecord, StartsAtTheBuildsOffsetInThePhasesBuffer) {
  // Raw bytes 0..499: a line of level 3; from 500: a line of level 1.
  const auto raw = Join({Line(2, Repeat(0x70, 498)), Line(2, Repeat(0x10, 100))});
  FakeServices pc;  // owns the buffers of both records
  auto run = [&](auto& d) {
    Init(d, pc);
    digitiser::Setup(d, pc, "1");
    d.Phase = 1;
    std::copy(raw.begin(), raw.end(), d.RawBuffer[1]);
    Decode(d);
    return LevelAt(d.Image[kTableBytes + 5], 1);
  };
  VgaDigitiser vga;
  TextDigitiser text;
  EXPECT_EQ(run(vga), 1u) << "grabvga decodes from raw byte 500";
  EXPECT_EQ(run(text), 3u) << "grabtext decodes from raw byte 0";
  EXPECT_EQ(LevelAt(vga.Image[kTableBytes + 5], 0), 0u);
}

}  // namespace
}  // namespace digitiser
