#include "devices/timed_port.h"

#include <algorithm>
#include <utility>

namespace devices {
namespace {

class TimedPort final : public PortDevice {
 public:
  TimedPort(std::unique_ptr<PortDevice> signal, std::int64_t read_ns, HostClock clock)
      : signal_(std::move(signal)),
        read_ns_(read_ns),
        clock_(std::move(clock)),
        start_ns_(clock_.now_ns()),
        free_ns_(start_ns_) {}

  std::string Name() const override { return "timed:" + signal_->Name(); }

  std::uint8_t Read(PortRegister reg, Ticks) override { return signal_->Read(reg, Access()); }
  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    signal_->Write(reg, value, Access());
  }
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks) override {
    for (std::size_t i = 0; i < count; ++i) dest[i] = signal_->Read(reg, Access());
  }

 private:
  // One bus access: starts when the clock has reached the end of the one before, lasts
  // `read_ns_`; gives the host time it ends, as machine ticks since the port opened.
  Ticks Access() {
    const std::int64_t begin = std::max(clock_.now_ns(), free_ns_);
    free_ns_ = begin + read_ns_;
    clock_.wait_until_ns(free_ns_);
    return (free_ns_ - start_ns_) * pc::kTicksPerNs;
  }

  std::unique_ptr<PortDevice> signal_;
  std::int64_t read_ns_;
  HostClock clock_;
  std::int64_t start_ns_;
  std::int64_t free_ns_;  // when the last access ended
};

}  // namespace

std::unique_ptr<PortDevice> MakeTimedPort(std::unique_ptr<PortDevice> signal, std::int64_t read_ns,
                                          HostClock clock) {
  return std::make_unique<TimedPort>(std::move(signal), read_ns, std::move(clock));
}

}  // namespace devices
