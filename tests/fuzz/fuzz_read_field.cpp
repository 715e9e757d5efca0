// Fuzz target: whole captures on any stream of status bytes. The input is
// what the status register gives, read after read, looped as a recorded
// stream is; both programs' digitisers run Init, Setup and four Grabs, each
// followed by Decode when it succeeds. A failed capture must leave its raw
// buffer untouched after exactly one sync budget of reads; a successful one
// must have read its whole block within the budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "digitiser/digitiser.h"
#include "tests/support/fake_services.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kGrabs = 4;
// Status reads that kGrabs captures may take at most.
constexpr std::size_t kMostReads =
    kGrabs * (digitiser::kSyncBudget + digitiser::kSamplesPerCapture);

template <digitiser::DigitiserBuild Build>
void Capture(const std::uint8_t* data, std::size_t size) {
  test_support::FakeServices pc;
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
    const std::size_t reads_before = pc.status_reads;
    const bool ok = digitiser::Grab(d, pc);
    const std::size_t reads = pc.status_reads - reads_before;
    Check(d.Phase == phase);
    if (ok) {
      Check(reads >= 2 * digitiser::kSyncRun + d.SampleCount);
      Check(reads < digitiser::kSyncBudget + d.SampleCount);
      digitiser::Decode(d);
    } else {
      Check(reads == digitiser::kSyncBudget - 1u);
      Check(std::equal(raw_before.begin(), raw_before.end(), d.RawBuffer[phase]));
    }
  }
  Check(std::equal(digitiser::IntensityTable.begin(), digitiser::IntensityTable.end(), d.Image));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Capture<digitiser::kGrabVgaBuild>(data, size);
  Capture<digitiser::kGrabTextBuild>(data, size);
  return 0;
}
