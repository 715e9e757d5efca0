// Decode on fields that the simulated digitiser produced: four captures, one
// per phase, made by Grab on an emulated PC with the pattern device, then
// decoded in turn. A memcpy of a captured field is measured beside it, so
// that the ratio holds on a busy machine.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "digitiser/digitiser.h"

namespace {

using digitiser::DigitiserBuild;

// A Digitiser after Init, Setup and a successful Grab at each phase, on the machine that made them.
template <DigitiserBuild Build>
struct CapturedDigitiser {
  machine::EmulatedPc machine{bench::HeadlessConfig("pattern")};
  digitiser::Digitiser<Build> d;

  CapturedDigitiser() {
    digitiser::Init(d, machine);
    digitiser::Setup(d, machine, "1");
    // A grab may miss the sync (the first one starts inside it): go on until every phase
    // has its field.
    unsigned captured = 0;
    for (int tries = 0; captured != 0xF; ++tries) {
      if (tries == 16) bench::Fail("no sync on the pattern device");
      if (digitiser::Grab(d, machine)) captured |= 1u << d.Phase;
    }
  }

  // Samples one Decode at `phase` reads: the shortest raw prefix that decodes to the same
  // images as the whole buffer, over an image of all level 0 and one of all level 3 (so that
  // every store shows in one of them).
  std::size_t SamplesRead(unsigned phase) const {
    const std::span<const std::uint8_t> raw{d.RawBuffer[phase] + Build.decode_start,
                                            digitiser::kBufferBytes - Build.decode_start};
    auto decoded = [&](std::size_t n) {
      std::vector<std::uint8_t> images(2 * digitiser::kBufferBytes, 0x00);
      std::fill_n(images.begin() + digitiser::kBufferBytes, digitiser::kBufferBytes, 0xFF);
      for (int i = 0; i < 2; ++i) {
        digitiser::Decode(
            static_cast<std::uint8_t>(phase), d.SampleCount, d.Width, d.ImageSize,
            std::span(images).subspan(i * digitiser::kBufferBytes, digitiser::kBufferBytes),
            raw.first(n));
      }
      return images;
    };
    const std::vector<std::uint8_t> full = decoded(raw.size());
    std::size_t low = 0, high = raw.size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (decoded(mid) == full) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low;
  }
};

// Decode of the last capture at each phase in turn, through the build's own Decode.
template <DigitiserBuild Build>
void BM_Decode(benchmark::State& state) {
  CapturedDigitiser<Build> c;
  double samples = 0;
  for (unsigned p = 0; p < digitiser::kPhases; ++p) samples += c.SamplesRead(p);
  samples /= digitiser::kPhases;

  for (auto _ : state) {
    c.d.Phase = static_cast<std::uint8_t>((c.d.Phase + 1) % digitiser::kPhases);
    digitiser::Decode(c.d);
    benchmark::DoNotOptimize(c.d.Image);
    benchmark::ClobberMemory();
  }
  state.counters["samples"] = samples;
  state.counters["time_per_sample"] = bench::TimePer(samples);
}

// memcpy of one captured field (the block read's bytes), for the ratio.
void BM_MemcpyField(benchmark::State& state) {
  CapturedDigitiser<digitiser::kGrabVgaBuild> c;
  std::vector<std::uint8_t> copy(digitiser::kSamplesPerCapture);
  unsigned phase = 0;
  for (auto _ : state) {
    phase = (phase + 1) % digitiser::kPhases;
    std::memcpy(copy.data(), c.d.RawBuffer[phase], copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.counters["time_per_sample"] = bench::TimePer(static_cast<double>(copy.size()));
}

BENCHMARK(BM_Decode<digitiser::kGrabVgaBuild>)->Name("BM_Decode/grabvga");
BENCHMARK(BM_Decode<digitiser::kGrabTextBuild>)->Name("BM_Decode/grabtext");
BENCHMARK(BM_MemcpyField);

}  // namespace

BENCHMARK_MAIN();
