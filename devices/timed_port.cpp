#include "devices/timed_port.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace devices {
namespace {

// The port's time line: the host clock less the time the signal took to answer.
struct PortClock {
  HostClock host;
  std::atomic<std::int64_t> taken_out_ns{0};
  std::int64_t Now() const { return host.now_ns() - taken_out_ns.load(std::memory_order_relaxed); }
};

// The signal's own answers take at most about this long; longer is taken out.
constexpr std::int64_t kAnswerNs = 1'000;

class TimedSignal final : public PortDevice {
 public:
  TimedSignal(std::unique_ptr<PortDevice> signal, std::int64_t read_ns,
              std::shared_ptr<PortClock> clock)
      : signal_(std::move(signal)),
        read_ns_(read_ns),
        clock_(std::move(clock)),
        start_ns_(clock_->Now()),
        free_ns_(start_ns_) {}

  std::string Name() const override { return "timed:" + signal_->Name(); }

  std::uint8_t Read(PortRegister reg, Ticks) override {
    const Ticks at = Access();
    return Answer([&] { return signal_->Read(reg, at); });
  }
  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    const Ticks at = Access();
    Answer([&] {
      signal_->Write(reg, value, at);
      return 0;
    });
  }
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks) override {
    for (std::size_t i = 0; i < count; ++i) dest[i] = Read(reg, 0);
  }

 private:
  // One bus access: starts when the port's clock has reached the end of the one before,
  // lasts `read_ns_`; gives the time it ends, as machine ticks since the port opened.
  Ticks Access() {
    const std::int64_t begin = std::max(clock_->Now(), free_ns_);
    free_ns_ = begin + read_ns_;
    const std::int64_t host_until = free_ns_ + clock_->taken_out_ns.load();
    clock_->host.wait_until_ns(host_until);
    return (free_ns_ - start_ns_) * pc::kTicksPerNs;
  }

  // The signal's answer, with the time it took past kAnswerNs taken out of the time line.
  template <typename Call>
  std::uint8_t Answer(Call call) {
    const std::int64_t before = clock_->host.now_ns();
    const auto value = static_cast<std::uint8_t>(call());
    const std::int64_t took = clock_->host.now_ns() - before;
    if (took > kAnswerNs) clock_->taken_out_ns.fetch_add(took, std::memory_order_relaxed);
    return value;
  }

  std::unique_ptr<PortDevice> signal_;
  std::int64_t read_ns_;
  std::shared_ptr<PortClock> clock_;
  std::int64_t start_ns_;
  std::int64_t free_ns_;  // when the last access ended, on the port's clock
};

}  // namespace

TimedPort MakeTimedPort(std::unique_ptr<PortDevice> signal, std::int64_t read_ns, HostClock clock) {
  auto port_clock = std::make_shared<PortClock>();
  port_clock->host = std::move(clock);
  HostClock line{[port_clock] { return port_clock->Now(); },
                 [port_clock](std::int64_t until_ns) {
                   port_clock->host.wait_until_ns(until_ns + port_clock->taken_out_ns.load());
                 }};
  return {std::make_unique<TimedSignal>(std::move(signal), read_ns, port_clock), std::move(line)};
}

}  // namespace devices
