// The digitiser's fast kernels against the plain loops beside them, on sample streams that
// put runs, sync edges and line ends on either side of the kernels' 8- and 16-sample steps.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digitiser/digitiser.h"
#include "digitiser/kernels/find_sync_bit.h"
#include "digitiser/kernels/grey_line.h"
#include "digitiser/kernels/sync_run.h"
#include "digitiser/kernels/whole_line.h"
#include "pc/printer_port.h"

namespace {

using Samples = std::vector<std::uint8_t>;
namespace kernels = digitiser::kernels;

constexpr std::uint8_t kSync = pc::kSyncBit;
constexpr std::uint8_t kPicture = 0x30;  // level 2

// `count` samples, each sync with probability `sync_share`, with random level lines and
// unused bits.
Samples RandomSamples(std::size_t count, double sync_share, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution sync(sync_share);
  Samples samples(count);
  for (std::uint8_t& s : samples) {
    s = static_cast<std::uint8_t>((random() & 0x7F) | (sync(random) ? kSync : 0));
  }
  return samples;
}

// `picture` picture samples, then `sync` sync samples, then `rest` picture samples.
Samples Edge(std::size_t picture, std::size_t sync, std::size_t rest) {
  Samples samples(picture, kPicture);
  samples.insert(samples.end(), sync, kSync);
  samples.insert(samples.end(), rest, kPicture);
  return samples;
}

struct Stream {
  std::string name;
  Samples samples;
};

std::vector<Stream> Streams() {
  return {
      {"all picture", Samples(70, kPicture)},
      {"all sync", Samples(70, kSync)},
      {"eight sync across the 16th sample", Edge(12, 8, 30)},
      {"seven sync, then picture", Edge(9, 7, 40)},
      {"sync from the 8th sample on", Edge(7, 50, 0)},
      {"a run of exactly 16", Edge(16, 16, 16)},
      {"mostly picture", RandomSamples(300, 0.1, 1)},
      {"half and half", RandomSamples(300, 0.5, 2)},
      {"mostly sync", RandomSamples(300, 0.9, 3)},
  };
}

TEST(DigitiserKernels, SyncRunTakesWhatTheOneByOneLoopTakes) {
  for (const Stream& stream : Streams()) {
    SCOPED_TRACE(stream.name);
    const Samples& s = stream.samples;
    for (const bool sync : {false, true}) {
      for (int before = 0; before < digitiser::kSyncRun; ++before) {
        for (std::size_t from = 0; from < 20; ++from) {
          int fast_run = before, plain_run = before;
          const std::size_t fast = kernels::GoOnWithRun<digitiser::kSyncRun>(
              s.data() + from, s.size() - from, sync, fast_run);
          const std::size_t plain = kernels::plain::GoOnWithRun<digitiser::kSyncRun>(
              s.data() + from, s.size() - from, sync, plain_run);
          ASSERT_EQ(fast, plain) << "sync " << sync << ", run " << before << ", from " << from;
          ASSERT_EQ(fast_run, plain_run)
              << "sync " << sync << ", run " << before << ", from " << from;
        }
      }
    }
  }
  // As the sync wait sees it: eight sync samples from the 13th make the run at the 20th.
  int run = 0;
  const Samples s = Edge(12, 8, 30);
  EXPECT_EQ(kernels::GoOnWithRun<digitiser::kSyncRun>(s.data(), s.size(), true, run), 20u);
  EXPECT_EQ(run, digitiser::kSyncRun);
}

TEST(DigitiserKernels, FindSyncBitFindsWhatTheOneByOneLoopFinds) {
  for (const Stream& stream : Streams()) {
    SCOPED_TRACE(stream.name);
    const std::uint8_t* const s = stream.samples.data();
    const std::size_t n = stream.samples.size();
    for (const bool sync : {false, true}) {
      for (std::size_t from = 0; from < 20; ++from) {
        for (std::size_t last = from; last <= n; ++last) {
          ASSERT_EQ(kernels::FindSyncBit(s + from, s + last, sync),
                    kernels::plain::FindSyncBit(s + from, s + last, sync))
              << "sync " << sync << ", from " << from << " to " << last;
        }
      }
    }
  }
}

// StoreWholeLine at kPhase and kWidth (0: `width` at run time) against the plain loop, on
// every stream's lines from each start: the result, and every image byte.
template <unsigned kPhase, unsigned kWidth>
void CheckWholeLine(unsigned width) {
  for (const Stream& stream : Streams()) {
    const Samples& s = stream.samples;
    for (std::size_t from = 0; from + width <= s.size(); ++from) {
      Samples fast(width + 16), plain(width + 16);
      for (std::size_t i = 0; i < fast.size(); ++i) {
        fast[i] = plain[i] = static_cast<std::uint8_t>(i * 37 + 11);
      }
      const bool fast_ok =
          kernels::StoreWholeLine<kPhase, kWidth>(s.data() + from, width, fast.data());
      const bool plain_ok =
          kernels::plain::StoreWholeLine(s.data() + from, width, kPhase, plain.data());
      ASSERT_EQ(fast_ok, plain_ok) << stream.name << ", from " << from;
      ASSERT_EQ(fast, plain) << stream.name << ", from " << from;
    }
  }
}

template <unsigned kPhase>
void CheckWholeLineWidths() {
  SCOPED_TRACE("phase " + std::to_string(kPhase));
  CheckWholeLine<kPhase, 70>(70);
  CheckWholeLine<kPhase, 40>(40);
  CheckWholeLine<kPhase, 16>(16);
  CheckWholeLine<kPhase, 0>(70);
  CheckWholeLine<kPhase, 0>(5);
}

TEST(DigitiserKernels, WholeLineStoresWhatTheOneByOneLoopStores) {
  CheckWholeLineWidths<0>();
  CheckWholeLineWidths<1>();
  CheckWholeLineWidths<2>();
  CheckWholeLineWidths<3>();
}

// Every image byte's grey level, in lines of the builds' widths and others, with the odd
// columns between them kept.
TEST(DigitiserKernels, IntensityLineShowsWhatTheTableGives) {
  Samples image(256 + 70);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  for (const unsigned width : {70u, 40u, 16u, 17u, 5u}) {
    for (std::size_t from = 0; from + width <= image.size(); from += 3) {
      Samples fast(2 * width + 1), plain(2 * width + 1);
      for (std::size_t i = 0; i < fast.size(); ++i)
        fast[i] = plain[i] = static_cast<std::uint8_t>(200 + i);
      kernels::ShowIntensityLine(image.data() + from, width, fast.data());
      kernels::plain::ShowGreyLine(digitiser::IntensityTable.data(), image.data() + from, width,
                                   plain.data());
      ASSERT_EQ(fast, plain) << "width " << width << ", from " << from;
    }
  }
}

}  // namespace
