#include "tests/support/fake_services.h"

#include <algorithm>

namespace test_support {

std::vector<PortEvent> FakeServices::EventsOf(PortEvent::Kind kind, std::uint16_t port) const {
  std::vector<PortEvent> out;
  for (const PortEvent& e : events) {
    if (e.kind == kind && (port == 0 || e.port == port)) out.push_back(e);
  }
  return out;
}

bool FakeServices::TouchedPorts(std::uint16_t first, std::uint16_t last) const {
  return std::any_of(events.begin(), events.end(), [&](const PortEvent& e) {
    const bool io = e.kind == PortEvent::Kind::kWrite || e.kind == PortEvent::Kind::kRead ||
                    e.kind == PortEvent::Kind::kBlockRead;
    return io && e.port >= first && e.port <= last;
  });
}

std::uint16_t FakeServices::PrinterPortBase(unsigned index) const {
  return index < port_bases.size() ? port_bases[index] : 0;
}

void FakeServices::SetVideoMode(std::uint8_t new_mode) {
  mode = new_mode;
  console += "[mode " + std::to_string(new_mode) + "]";
}

void FakeServices::PortWrite(std::uint16_t port, std::uint8_t value) {
  reads_.Forget();
  events.push_back({PortEvent::Kind::kWrite, port, value, 0});
}

// Each status byte taken is a sample period of machine time, so that reads the quick run
// answers count too.
std::size_t FakeServices::StatusReads() const {
  return static_cast<std::size_t>(reads_.Now() / pc::kSamplePeriod) - script_start_;
}

void FakeServices::RestartScript() {
  reads_.Forget();
  script_start_ = static_cast<std::size_t>(reads_.Now() / pc::kSamplePeriod);
}

std::uint8_t FakeServices::StatusAt(std::size_t read) const {
  return read < status_script.size() ? status_script[read] : status_after;
}

std::uint8_t FakeServices::NextStatus() {
  const std::uint8_t value = StatusAt(StatusReads());
  reads_.Advance(pc::kSamplePeriod);
  return value;
}

// The reads from status read `read` (made at `at`) on, for PortRead to answer: what is left
// of the script, or status_after past it.
pc::StatusRun FakeServices::QuickRunFrom(std::size_t read, pc::Ticks at) {
  const std::uint8_t* samples;
  std::size_t length = quick_run_length;
  if (read < status_script.size()) {
    samples = status_script.data() + read;
    length = std::min(length, status_script.size() - read);
  } else {
    after_.assign(length, status_after);
    samples = after_.data();
  }
  return {samples, at, at + static_cast<pc::Ticks>(length) * pc::kSamplePeriod};
}

pc::ReadAnswer FakeServices::Refill(std::uint16_t port, pc::Ticks at) {
  const std::size_t read = StatusReads();
  const std::uint8_t value = StatusAt(read);
  events.push_back({PortEvent::Kind::kRead, port, value, 0});
  return {value, quick_run_length > 0 ? QuickRunFrom(read, at) : pc::StatusRun{}};
}

void FakeServices::PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) {
  reads_.Forget();
  reads_before_block = StatusReads();
  for (std::uint16_t i = 0; i < count; ++i) dest[i] = NextStatus();
  events.push_back({PortEvent::Kind::kBlockRead, port, 0, count});
}

void FakeServices::DisableInterrupts() {
  events.push_back({PortEvent::Kind::kDisable});
}

void FakeServices::EnableInterrupts() {
  events.push_back({PortEvent::Kind::kEnable});
}

void FakeServices::GotoXY(std::uint8_t column, std::uint8_t row) {
  console += "@" + std::to_string(column) + "," + std::to_string(row) + ";";
}

bool FakeServices::KeyPressed() {
  if (key_tests_left == 0) Halt(kOutOfKeyTests);
  --key_tests_left;
  return !keys.empty();
}

std::uint8_t FakeServices::ReadKey() {
  if (keys.empty()) Halt(kOutOfKeyTests);
  const std::uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

std::uint8_t* FakeServices::GetMem(std::uint16_t size, pc::SourceLocation) {
  blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
  std::fill_n(blocks_.back().get(), size, kJunk);
  return blocks_.back().get();
}

void FakeServices::Halt(std::uint8_t code) {
  throw FakeHalt{code};
}

}  // namespace test_support
