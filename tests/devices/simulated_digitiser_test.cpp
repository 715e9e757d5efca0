// The simulated digitiser: its field layout, its levels per phase, and that
// the programs' own capture and decoding find the source picture where the
// programs show it.
#include "devices/simulated_digitiser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace devices {
namespace {

using pc::kSamplePeriod;
using pc::kSyncBit;

constexpr Ticks kFieldTicks = kFieldSamples * kSamplePeriod;

// Where field `n` begins in machine time.
constexpr Ticks FieldStart(std::int64_t n) {
  return devices::kFirstFieldStart + n * kFieldTicks;
}

// Luma in the middle of the range that gives brightness g.
std::uint8_t LumaOf(unsigned g) {
  return static_cast<std::uint8_t>((2 * g + 1) * 128 / 13);
}

// A still picture; `brightness(k, j)` gives area sample j of area line k.
class StillSource final : public PictureSource {
 public:
  template <typename F>
  explicit StillSource(F brightness) {
    for (int k = 0; k < kPictureLines; ++k) {
      for (int j = 0; j < kPictureSamples; ++j) {
        picture_.luma[k * kPictureSamples + j] = LumaOf(brightness(k, j));
      }
    }
    picture_.serial = 1;
  }
  std::string Name() const override { return "still"; }
  const GreyPicture& PictureAt(Ticks) override { return picture_; }

 private:
  GreyPicture picture_;
};

// A picture that changes with every field: brightness (field number) mod 13 everywhere.
class FieldCounterSource final : public PictureSource {
 public:
  std::string Name() const override { return "counter"; }
  const GreyPicture& PictureAt(Ticks now) override {
    const auto field = static_cast<std::uint64_t>((now - devices::kFirstFieldStart) / kFieldTicks);
    if (picture_.serial != field + 1) {
      picture_.luma.assign(picture_.luma.size(), LumaOf(field % 13));
      picture_.serial = field + 1;
    }
    return picture_;
  }

 private:
  GreyPicture picture_;
};

std::unique_ptr<SimulatedDigitiser> DigitiserOf(std::unique_ptr<PictureSource> source) {
  return std::make_unique<SimulatedDigitiser>("test", std::move(source));
}

// The programs' grey level of an image byte holding four 2-bit levels, phase p in bits 2p.
unsigned IntensityOf(std::uint8_t levels) {
  unsigned grey = 0;
  for (unsigned p = 0; p < 4; ++p) {
    const unsigned v = levels >> (2 * p) & 3u;
    if (v != 0) grey = std::max(grey, 4 * (v - 1) + p + 1);
  }
  return grey;
}

TEST(SimulatedDigitiser, FourPhasesGiveBackEachBrightness) {
  for (unsigned g = 0; g < 13; ++g) {
    SCOPED_TRACE("g = " + std::to_string(g));
    std::uint8_t levels = 0;
    for (unsigned p = 0; p < 4; ++p)
      levels |= static_cast<std::uint8_t>(LevelAtPhase(g, p) << 2 * p);
    EXPECT_EQ(IntensityOf(levels), g);
    EXPECT_EQ(BrightnessOfLuma(LumaOf(g)), g);
  }
  EXPECT_EQ(BrightnessOfLuma(0), 0u);
  EXPECT_EQ(BrightnessOfLuma(255), 12u);
}

// One field from sample 0, read one status read at a time.
std::vector<std::uint8_t> ReadField(PortDevice& device, Ticks field_start) {
  std::vector<std::uint8_t> field(kFieldSamples);
  for (int i = 0; i < kFieldSamples; ++i) {
    field[i] = device.Read(PortRegister::kStatus, field_start + i * kSamplePeriod);
  }
  return field;
}

TEST(SimulatedDigitiser, FieldHasVerticalSyncThenLinesOf78) {
  auto device = DigitiserOf(std::make_unique<StillSource>([](int, int) { return 12; }));
  const std::vector<std::uint8_t> field = ReadField(*device, FieldStart(7));

  // Runs of equal sync bit: the vertical sync runs on into line 0's line sync.
  std::vector<int> runs;
  for (int i = 0; i < kFieldSamples; ++i) {
    const bool changed = i == 0 || (field[i] & kSyncBit) != (field[i - 1] & kSyncBit);
    if (changed) runs.push_back(0);
    ++runs.back();
  }
  ASSERT_EQ(runs.size(), 2u * 309);
  EXPECT_TRUE(field[0] & kSyncBit);
  EXPECT_EQ(runs[0], 273 + 6);
  for (std::size_t r = 1; r < runs.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    EXPECT_EQ(runs[r], r % 2 == 1 ? 72 : 6);
  }

  // White exactly over the picture area, black elsewhere; unused bits stay 0.
  for (int line = 0; line < 309; ++line) {
    for (int pos = 6; pos < 78; ++pos) {
      const std::uint8_t sample = field[273 + line * 78 + pos];
      const bool in_area = line >= 3 && line < 3 + 250 && pos >= 7 && pos < 7 + 70;
      ASSERT_EQ(sample, pc::PictureSample(in_area ? 3 : 0)) << "line " << line << " pos " << pos;
    }
  }
  for (std::uint8_t sample : field) {
    ASSERT_EQ(sample & ~(kSyncBit | pc::kLevelBits), 0);
  }
}

TEST(SimulatedDigitiser, PhaseFollowsDataRegister) {
  constexpr unsigned kG = 6;
  auto device = DigitiserOf(std::make_unique<StillSource>([](int, int) { return kG; }));
  const Ticks area_sample = FieldStart(0) + (273 + 3 * 78 + 7) * kSamplePeriod;
  struct Case {
    std::uint8_t data;
    unsigned phase;
  };
  const Case cases[] = {{pc::PhaseDataValue(0), 0},
                        {pc::PhaseDataValue(3), 3},
                        {pc::PhaseDataValue(1), 1},
                        {pc::PhaseDataValue(2), 2},
                        {0x00, 0},
                        {0xC0, 3},
                        {pc::kDataIdle, 0},
                        {pc::kDataAtSetup, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("data " + std::to_string(c.data));
    device->Write(PortRegister::kData, c.data, 0);
    EXPECT_EQ(device->Read(PortRegister::kData, 0), c.data);
    EXPECT_EQ(pc::SampleLevel(device->Read(PortRegister::kStatus, area_sample)),
              LevelAtPhase(kG, c.phase));
  }
  device->Write(PortRegister::kControl, pc::kControlAtSetup, 0);
  EXPECT_EQ(device->Read(PortRegister::kControl, 0), pc::kControlAtSetup);
}

TEST(SimulatedDigitiser, ReadBlockEqualsSuccessiveReadsAcrossFields) {
  auto by_block = DigitiserOf(std::make_unique<FieldCounterSource>());
  auto by_read = DigitiserOf(std::make_unique<FieldCounterSource>());
  for (auto* device : {by_block.get(), by_read.get()}) {
    device->Write(PortRegister::kData, pc::PhaseDataValue(2), 0);
  }
  // Starts off the sample grid, late in one field, and runs through two field wraps.
  const Ticks start = FieldStart(3) + 20008 * kSamplePeriod + 5;
  const std::size_t count = 2 * kFieldSamples + 100;
  std::vector<std::uint8_t> block(count + 2, 0xA5);  // canaries after the block
  by_block->ReadBlock(PortRegister::kStatus, block.data(), count, start);
  for (std::size_t i = 0; i < count; ++i) {
    const Ticks now = start + static_cast<Ticks>(i) * kSamplePeriod;
    ASSERT_EQ(block[i], by_read->Read(PortRegister::kStatus, now)) << "read " << i;
  }
  EXPECT_EQ(block[count], 0xA5);
  EXPECT_EQ(block[count + 1], 0xA5);
}

// White, in a new buffer at every call (the last one freed), with `samples` of luma: the
// whole area, or fewer, which breaks the size contract.
class FreshBufferSource final : public PictureSource {
 public:
  explicit FreshBufferSource(std::size_t samples) : samples_(samples) {}
  std::string Name() const override { return "fresh"; }
  const GreyPicture& PictureAt(Ticks) override {
    auto next = std::make_unique<GreyPicture>();
    next->luma.assign(samples_, LumaOf(12));
    next->serial = 1;
    picture_ = std::move(next);
    return *picture_;
  }

 private:
  std::size_t samples_;
  std::unique_ptr<GreyPicture> picture_;
};

// The picture is read where the source keeps it, from its latest call; a short picture
// gives its samples and black for the rest of the area.
TEST(SimulatedDigitiser, ReadsTheSourcesLatestPictureAndBlackPastAShortOne) {
  constexpr std::size_t kArea = kPictureSamples * kPictureLines;
  for (const std::size_t samples : {kArea, kArea / 2 + 5}) {
    SCOPED_TRACE("samples " + std::to_string(samples));
    auto device = DigitiserOf(std::make_unique<FreshBufferSource>(samples));
    for (const unsigned phase : {0u, 1u}) {  // a new phase is drawn from the picture again
      device->Write(PortRegister::kData, pc::PhaseDataValue(phase), 0);
      const std::vector<std::uint8_t> field = ReadField(*device, FieldStart(2 + phase));
      for (std::size_t k = 0; k < kPictureLines; ++k) {
        for (std::size_t j = 0; j < kPictureSamples; ++j) {
          const std::uint8_t sample = field[273 + (k + 3) * 78 + 7 + j];
          const bool white = k * kPictureSamples + j < samples;
          ASSERT_EQ(sample, pc::PictureSample(white ? LevelAtPhase(12, phase) : 0))
              << "line " << k << " sample " << j;
        }
      }
    }
  }
}

// --- The programs' capture and decoding, as a reader of the port sees them ---

constexpr int kSampleCount = 20000;
constexpr int kBufferBytes = 30001;

struct Capture {
  bool ok = false;
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kBufferBytes);
  std::int64_t block_start_sample = 0;  // field sample of the block's first read
};

// Sync wait (8 picture samples, then 8 sync samples, within 16 999 reads), then the block
// read, at `phase`; `now` is the machine clock, advanced one sample period per read.
Capture Grab(PortDevice& device, unsigned phase, Ticks& now) {
  Capture capture;
  device.Write(PortRegister::kData, pc::PhaseDataValue(phase), now);
  int budget = 17000;
  bool want_sync = false;
  int run = 0;
  while (true) {
    if (--budget == 0) return capture;
    const bool sync = device.Read(PortRegister::kStatus, now) & kSyncBit;
    now += kSamplePeriod;
    run = sync == want_sync ? run + 1 : 0;
    if (run < 8) continue;
    if (want_sync) break;
    want_sync = true;
    run = 0;
  }
  capture.block_start_sample = (now - FieldStart(0)) / kSamplePeriod % kFieldSamples;
  device.ReadBlock(PortRegister::kStatus, capture.raw.data(), kSampleCount, now);
  now += kSampleCount * kSamplePeriod;
  device.Write(PortRegister::kData, pc::kDataIdle, now);
  capture.ok = true;
  return capture;
}

// Cuts the raw samples from `offset` into 250 lines of `width` levels at `phase`, into
// `image`; gives the index after the last raw byte read.
std::size_t Decode(unsigned phase, int width, std::size_t offset,
                   const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& image) {
  const unsigned shift = 2 * phase;
  const auto keep = static_cast<std::uint8_t>(~(3u << shift));
  std::size_t remaining = kSampleCount + 1;
  std::size_t src = offset;
  std::size_t dst = 0;
  std::uint8_t s = 0;
  auto next = [&] {
    if (--remaining == 0) return false;
    s = raw[src++];
    return true;
  };
  while (dst < image.size()) {
    do {
      if (!next()) return src;
    } while (s & kSyncBit);
    int stored = 0;
    for (; stored < width; ++stored) {
      if (!next()) return src;
      if (s & kSyncBit) break;
      image[dst] = static_cast<std::uint8_t>((image[dst] & keep) | pc::SampleLevel(s) << shift);
      ++dst;
    }
    if (stored == width) {
      do {
        if (!next()) return src;
      } while (!(s & kSyncBit));
    }
    for (; stored < width; ++stored, ++dst) image[dst] &= keep;
  }
  return src;
}

struct ProgramCase {
  const char* name;
  int width;
  std::size_t offset;
  int first_area_line;  // image line that shows area line 0
};

// ctest lists a case by its name, not by its bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class ProgramDecode : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramDecode, FourCapturesGiveBackThePicture) {
  const ProgramCase& c = GetParam();
  auto brightness = [](int k, int j) { return static_cast<unsigned>((3 * j + k) % 13); };
  auto device = DigitiserOf(std::make_unique<StillSource>(brightness));
  std::vector<std::uint8_t> image(250 * static_cast<std::size_t>(c.width));

  Ticks now = FieldStart(5) + 12345 * kSamplePeriod + 17;
  for (unsigned phase : {1u, 2u, 3u, 0u}) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    const Capture capture = Grab(*device, phase, now);
    ASSERT_TRUE(capture.ok);
    EXPECT_EQ(capture.block_start_sample, 8);
    const std::size_t end = Decode(phase, c.width, c.offset, capture.raw, image);
    EXPECT_LE(end, static_cast<std::size_t>(kSampleCount)) << "decoded past the captured block";
  }
  for (int k = 0; k < 250; ++k) {
    for (int j = 0; j < c.width; ++j) {
      const int area_line = k - c.first_area_line;
      const unsigned want = area_line >= 0 ? brightness(area_line, j) : 0;
      ASSERT_EQ(IntensityOf(image[k * c.width + j]), want) << "image line " << k << " sample " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramDecode,
                         testing::Values(ProgramCase{"grabvga", 70, 500, 0},
                                         ProgramCase{"grabtext", 40, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devices
