// The read cache alone: each read gives what the device gives at the read's time and moves
// machine time on by a sample period, whether the run answers it or the refill does; the
// refill is called only for the reads the run does not hold.
#include "pc/port_read_cache.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using pc::kSamplePeriod;
using pc::PortReadCache;
using pc::PortReader;
using pc::Ticks;

constexpr std::uint16_t kStatus = 0x379;
constexpr std::uint16_t kOther = 0x279;

// What a port gives at machine time `at`: different for each sample and each port.
std::uint8_t ValueAt(std::uint16_t port, Ticks at) {
  return static_cast<std::uint8_t>(at / kSamplePeriod * 7 + port);
}

// A device whose status comes in runs of `run` samples, each beginning at a multiple of
// `run` (0: one read at a time), so that a refill may fall inside its run.
class RunDevice final : public pc::ReadRefill {
 public:
  explicit RunDevice(int run) : run_(run), samples_(static_cast<std::size_t>(run)) {}

  pc::ReadAnswer Refill(std::uint16_t port, Ticks at) override {
    refills.push_back(static_cast<int>(at / kSamplePeriod));
    if (run_ == 0) return {ValueAt(port, at), {}};
    const Ticks first = at / kSamplePeriod / run_ * run_;
    for (int i = 0; i < run_; ++i) samples_[i] = ValueAt(port, (first + i) * kSamplePeriod);
    return {ValueAt(port, at),
            {samples_.data(), first * kSamplePeriod, (first + run_) * kSamplePeriod}};
  }

  std::vector<int> refills;  // the sample of each refill's read

 private:
  int run_;
  std::vector<std::uint8_t> samples_;
};

struct Step {
  enum Kind { kRead, kAdvance, kForget } kind;
  std::uint16_t port = kStatus;
  int samples = 0;  // kRead: how many reads; kAdvance: how many sample periods
};

Step Reads(int count, std::uint16_t port = kStatus) {
  return {Step::kRead, port, count};
}
Step Advance(int samples) {
  return {Step::kAdvance, kStatus, samples};
}
Step Forget() {
  return {Step::kForget};
}

struct Case {
  std::string name;
  int run;
  std::vector<Step> steps;
  std::vector<int> refills;  // the samples at which the refill is called
};

// Runs `steps`, each read checked against the device; gives the samples of the refills.
std::vector<int> RunSteps(const Case& c, bool through_reader) {
  RunDevice device(c.run);
  PortReadCache cache(device);
  for (const Step& step : c.steps) {
    if (step.kind == Step::kAdvance) cache.Advance(step.samples * kSamplePeriod);
    if (step.kind == Step::kForget) cache.Forget();
    if (step.kind != Step::kRead) continue;
    const Ticks start = cache.Now();
    if (through_reader) {
      PortReader reader(cache, step.port);
      for (int i = 0; i < step.samples; ++i) {
        EXPECT_EQ(reader.Read(), ValueAt(step.port, start + i * kSamplePeriod)) << "read " << i;
      }
    } else {
      for (int i = 0; i < step.samples; ++i) {
        EXPECT_EQ(cache.Read(step.port), ValueAt(step.port, start + i * kSamplePeriod))
            << "read " << i;
      }
    }
    EXPECT_EQ(cache.Now(), start + step.samples * kSamplePeriod);
  }
  return device.refills;
}

TEST(PortReadCache, ReadsGiveTheDevicesValuesAndRefillOnlyWhereTheRunEnds) {
  const std::vector<Case> cases = {
      {"no runs: every read is a refill", 0, {Reads(4)}, {0, 1, 2, 3}},
      {"a run answers the reads it holds", 10, {Reads(25)}, {0, 10, 20}},
      {"a refill inside a run takes the rest of it", 10, {Advance(3), Reads(10)}, {3, 10}},
      {"another port refills, and so does the first one after it",
       10,
       {Reads(2), Reads(1, kOther), Reads(2)},
       {0, 2, 3}},
      {"a forgotten run is asked for again", 10, {Reads(2), Forget(), Reads(2)}, {0, 2}},
      {"time passed within the run is answered from it, past it refills",
       10,
       {Reads(1), Advance(3), Reads(1), Advance(10), Reads(1)},
       {0, 15}},
  };
  for (const Case& c : cases) {
    for (const bool reader : {false, true}) {
      SCOPED_TRACE(c.name + (reader ? ", through a reader" : ""));
      EXPECT_EQ(RunSteps(c, reader), c.refills);
    }
  }
}

// A reader shows what the run still holds, and reads skipped there count as made.
TEST(PortReadCache, AReaderLooksAheadAsFarAsTheRunHolds) {
  RunDevice device(10);
  PortReadCache cache(device);
  cache.Read(kStatus);  // the run of samples 0 to 9
  {
    PortReader reader(cache, kStatus);
    ASSERT_EQ(reader.Ahead().size(), 9u);
    EXPECT_EQ(reader.Ahead()[0], ValueAt(kStatus, 1 * kSamplePeriod));
    reader.Skip(4);
    EXPECT_EQ(reader.Read(), ValueAt(kStatus, 5 * kSamplePeriod));
    EXPECT_EQ(reader.Ahead().size(), 4u);
  }
  EXPECT_EQ(cache.Now(), 6 * kSamplePeriod);
  {
    PortReader other(cache, kOther);  // not this port's run
    EXPECT_TRUE(other.Ahead().empty());
    EXPECT_EQ(other.Read(), ValueAt(kOther, 6 * kSamplePeriod));
  }
  cache.Forget();
  PortReader after(cache, kStatus);
  EXPECT_TRUE(after.Ahead().empty());
  EXPECT_EQ(device.refills, (std::vector<int>{0, 6}));
}

}  // namespace
