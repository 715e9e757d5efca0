// Fuzz target: whole captures on any stream of status bytes. The input is
// what the status register gives, read after read, looped as a recorded
// stream is; both programs' digitisers run Init, Setup and four Grabs, each
// followed by Decode when it succeeds. A failed capture must leave its raw
// buffer untouched after exactly one sync budget of reads; a successful one
// must have read its whole block within the budget. The same runs with quick
// runs of the status (of a length the input chooses) must come out the same,
// and the sync wait's kernel must take what the plain loop beside it takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "digitiser/digitiser.h"
#include "digitiser/kernels/sync_run.h"
#include "tests/support/fake_services.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kGrabs = 4;
// Status reads that kGrabs captures may take at most.
constexpr std::size_t kMostReads =
    kGrabs * (digitiser::kSyncBudget + digitiser::kSamplesPerCapture);

// What the captures did: their reads, then the buffers.
struct Outcome {
  std::vector<std::size_t> reads;  // status reads, per capture
  std::vector<std::uint8_t> buffers;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <digitiser::DigitiserBuild Build>
Outcome Capture(const std::uint8_t* data, std::size_t size, std::size_t quick_run) {
  test_support::FakeServices pc;
  pc.quick_run_length = quick_run;
  Outcome outcome;
  if (size > 0) {
    pc.status_script.reserve(kMostReads);
    while (pc.status_script.size() < kMostReads) {
      pc.status_script.insert(pc.status_script.end(), data, data + size);
    }
  }
  digitiser::Digitiser<Build> d;
  digitiser::Init(d, pc);
  digitiser::Setup(d, pc, "1");
  for (int i = 0; i < kGrabs; ++i) {
    const unsigned phase = (d.Phase + 1u) % digitiser::kPhases;
    const std::vector<std::uint8_t> raw_before(d.RawBuffer[phase],
                                               d.RawBuffer[phase] + digitiser::kBufferBytes);
    const std::size_t reads_before = pc.StatusReads();
    const bool ok = digitiser::Grab(d, pc);
    const std::size_t reads = pc.StatusReads() - reads_before;
    Check(d.Phase == phase);
    outcome.reads.push_back(reads);
    if (ok) {
      Check(reads >= std::size_t{2} * digitiser::kSyncRun + d.SampleCount);
      Check(reads < std::size_t{digitiser::kSyncBudget} + d.SampleCount);
      digitiser::Decode(d);
    } else {
      Check(reads == digitiser::kSyncBudget - 1u);
      Check(std::equal(raw_before.begin(), raw_before.end(), d.RawBuffer[phase]));
    }
  }
  Check(std::equal(digitiser::IntensityTable.begin(), digitiser::IntensityTable.end(), d.Image));
  for (const std::uint8_t* raw : d.RawBuffer) {
    outcome.buffers.insert(outcome.buffers.end(), raw, raw + digitiser::kBufferBytes);
  }
  outcome.buffers.insert(outcome.buffers.end(), d.Image, d.Image + digitiser::kBufferBytes);
  return outcome;
}

template <digitiser::DigitiserBuild Build>
void CaptureBothWays(const std::uint8_t* data, std::size_t size) {
  const std::size_t quick_run = size > 0 ? 1 + data[0] * 37u : 20000;
  Check(Capture<Build>(data, size, 0) == Capture<Build>(data, size, quick_run));
}

// From each of the first 32 samples on, over the next 256 at most, for either sync and each
// run already made.
void CheckSyncRun(const std::uint8_t* data, std::size_t size) {
  namespace kernels = digitiser::kernels;
  for (std::size_t from = 0; from < std::min<std::size_t>(size, 32); ++from) {
    const std::size_t count = std::min<std::size_t>(size - from, 256);
    for (const bool sync : {false, true}) {
      for (int before = 0; before < digitiser::kSyncRun; ++before) {
        int fast_run = before, plain_run = before;
        const std::size_t fast =
            kernels::GoOnWithRun<digitiser::kSyncRun>(data + from, count, sync, fast_run);
        const std::size_t plain =
            kernels::plain::GoOnWithRun<digitiser::kSyncRun>(data + from, count, sync, plain_run);
        Check(fast == plain && fast_run == plain_run);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckSyncRun(data, size);
  CaptureBothWays<digitiser::kGrabVgaBuild>(data, size);
  CaptureBothWays<digitiser::kGrabTextBuild>(data, size);
  return 0;
}
