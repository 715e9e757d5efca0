#include "devices/sampled_port.h"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "devices/port_latches.h"
#include "devices/realtime.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

constexpr std::int64_t kLineNs = 64'000;
constexpr std::int64_t kFieldNs = 20'000'000;
constexpr std::int64_t kLineSyncNs = 4'700;        // a PAL line sync
constexpr std::int64_t kRtkitPauseNs = 1'000'000;  // a block, for rtkit's limit
// Samples kept: about 0.8 s at 1.5 us a read, far more than a capture needs.
constexpr std::uint64_t kRingSamples = 1u << 19;
// A sample older than this many behind the newest may be overwritten while it is read.
constexpr std::uint64_t kSafeSamples = kRingSamples / 2;
// The sampler stops reading when no capture has needed a sample for this long.
constexpr std::int64_t kIdleNs = 50'000'000;
// The most a read waits for its sample before it holds the last one (a port stuck in a
// call), so that nothing waits for ever.
constexpr std::int64_t kSampleDeadlineNs = 1'000'000'000;

struct PendingWrite {
  PortRegister reg;
  std::uint8_t value;
};

class SampledPort final : public PortDevice {
 public:
  SampledPort(std::unique_ptr<PortDevice> port, HostClock clock, std::shared_ptr<PortTiming> timing,
              SamplerOptions options)
      : port_(std::move(port)),
        clock_(std::move(clock)),
        timing_(timing ? std::move(timing) : std::make_shared<PortTiming>()),
        options_(std::move(options)),
        stamps_(kRingSamples),
        values_(kRingSamples) {
    demand_ns_ = clock_.now_ns();
    if (options_.thread) thread_ = std::thread([this] { Run(); });
  }
  SampledPort(const SampledPort&) = delete;
  SampledPort& operator=(const SampledPort&) = delete;
  ~SampledPort() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      attention_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    Publish();
    EndField();
  }

  std::string Name() const override { return port_->Name(); }

  std::uint8_t Read(PortRegister reg, Ticks now) override {
    if (reg != PortRegister::kStatus) return latches_.Load(reg);
    return SampleAt(now);
  }

  void Write(PortRegister reg, std::uint8_t value, Ticks now) override {
    if (reg == PortRegister::kStatus) return;
    latches_.Store(reg, value);
    EndField();
    const std::uint64_t ticket = Ask(PendingWrite{reg, value});
    WaitFor([&] { return writes_done_.load(std::memory_order_acquire) >= ticket; });
    std::lock_guard lock(mutex_);
    Anchor(now, written_ns_, written_index_);
  }

  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override {
    if (reg != PortRegister::kStatus) return PortDevice::ReadBlock(reg, dest, count, start);
    for (std::size_t i = 0; i < count; ++i) {
      dest[i] = SampleAt(start + static_cast<Ticks>(i) * pc::kSamplePeriod);
    }
    // A thread rtkit raised blocks here, where no capture needs a sample, if nowhere else.
    const std::int64_t pause_ns =
        must_block_.load(std::memory_order_relaxed)
            ? std::max<std::int64_t>(options_.yield_after_block_ns, kRtkitPauseNs)
            : options_.yield_after_block_ns;
    if (pause_ns > 0) {
      std::lock_guard lock(mutex_);
      pause_ns_ = pause_ns;
      attention_.store(true, std::memory_order_release);
    }
  }

 private:
  // ---- The machine's side ----

  // Reads from now on map machine time `ticks` to host time `host_ns` and take samples from
  // `index` on; a field begins there.
  void Anchor(Ticks ticks, std::int64_t host_ns, std::uint64_t index) {
    anchored_ = true;
    anchor_ticks_ = ticks;
    anchor_ns_ = host_ns;
    cursor_ = index;
    in_sync_ = false;
    field_ns_ = host_ns;
  }

  std::int64_t WantNs(Ticks now) const {
    return anchor_ns_ + (now - anchor_ticks_) / pc::kTicksPerNs;
  }

  // A field of reads ends after 20 ms of host time, or at a write (a capture's start): it is
  // counted, and counted as a gap if it had one.
  void EndField() {
    if (field_read_) timing_->fields.fetch_add(1, std::memory_order_relaxed);
    if (gap_) timing_->gaps.fetch_add(1, std::memory_order_relaxed);
    field_read_ = false;
    gap_ = false;
  }

  // Counts the read at `want_ns` in its field.
  void CountRead(std::int64_t want_ns) {
    if (want_ns - field_ns_ >= kFieldNs) {
      EndField();
      field_ns_ += (want_ns - field_ns_) / kFieldNs * kFieldNs;
    }
    field_read_ = true;
  }

  std::uint8_t SampleAt(Ticks now) {
    Demand();
    if (!anchored_) {
      WaitFor([&] { return Taken() > 0; });
      const std::uint64_t newest = Taken() - 1;
      Anchor(now, StampNs(stamps_[newest % kRingSamples]), newest);
    }
    std::int64_t want_ns = WantNs(now);
    // Wait until a sample after `want_ns` shows what the port held then.
    const bool came = WaitFor([&] {
      const std::uint64_t taken = Taken();
      return taken > cursor_ + 1 && StampNs(stamps_[(taken - 1) % kRingSamples]) > want_ns;
    });
    const std::uint64_t taken = Taken();
    if (taken == 0) return kFloatingStatus;
    if (taken - cursor_ > kSafeSamples) {
      // The machine fell so far behind that its samples are gone: take up the newest.
      gap_ = true;
      EndField();
      Anchor(now, StampNs(stamps_[(taken - 1) % kRingSamples]), taken - 1);
      want_ns = WantNs(now);
    }
    CountRead(want_ns);
    if (!came) gap_ = true;
    if (taken <= cursor_) return values_[(taken - 1) % kRingSamples];  // held past the deadline
    while (cursor_ + 1 < taken && StampNs(stamps_[(cursor_ + 1) % kRingSamples]) <= want_ns) {
      ++cursor_;
      const bool sync = values_[cursor_ % kRingSamples] & pc::kSyncBit;
      if (sync && !in_sync_) sync_from_ns_ = StampNs(stamps_[cursor_ % kRingSamples]);
      in_sync_ = sync;
    }
    // Reading more than a line past the sample it gets, the machine is inside a gap.
    const bool pause_next = cursor_ + 1 < taken && Paused(stamps_[(cursor_ + 1) % kRingSamples]);
    if (pause_next) {
      // Reads that go on across a pause the sampler chose (no write came first) take up the
      // samples after it, as after a write.
      const std::uint64_t next = cursor_ + 1;
      const std::uint8_t held = values_[cursor_ % kRingSamples];
      const std::int64_t field_ns = field_ns_;
      Anchor(now, StampNs(stamps_[next % kRingSamples]), next);
      field_ns_ = field_ns;
      return held;
    }
    const std::int64_t held_ns = want_ns - StampNs(stamps_[cursor_ % kRingSamples]);
    if (held_ns > kLineNs) gap_ = true;
    // Between the sample before `want_ns` and the one after, the nearer: a read answered by
    // the one before would lengthen every sync by up to a port read, and a line sync so
    // lengthened looks like a vertical sync to the programs (they take eight reads of sync
    // as one).
    const std::uint64_t next = cursor_ + 1;
    if (next < taken) {
      const std::int64_t ahead_ns = StampNs(stamps_[next % kRingSamples]) - want_ns;
      if (ahead_ns < held_ns && ahead_ns <= HeldSyncNs()) return values_[next % kRingSamples];
    }
    // Inside a hole in the samples: the last one held, but not its sync past a line sync's
    // length, for the same reason.
    const std::uint8_t value = values_[cursor_ % kRingSamples];
    // (A vertical sync, already longer than a line sync, holds.)
    const bool in_vertical_sync =
        in_sync_ && StampNs(stamps_[cursor_ % kRingSamples]) - sync_from_ns_ > kLineSyncNs;
    if (held_ns > HeldSyncNs() && !in_vertical_sync) {
      return static_cast<std::uint8_t>(value & ~pc::kSyncBit);
    }
    return value;
  }

  // How long a sample's sync bit holds: a line sync's length, or two of the port's own read
  // intervals on a port too slow to see one.
  std::int64_t HeldSyncNs() const {
    return std::max(kLineSyncNs, 2 * interval_ns_.load(std::memory_order_relaxed));
  }

  // Keeps the sampler reading while captures need samples.
  void Demand() {
    const std::int64_t now = clock_.now_ns();
    if (now - demand_ns_ < kIdleNs / 2) return;
    std::lock_guard lock(mutex_);
    demand_ns_ = now;
    attention_.store(true, std::memory_order_release);
    wake_.notify_one();
  }

  std::uint64_t Ask(PendingWrite write) {
    std::lock_guard lock(mutex_);
    pending_.push_back(write);
    demand_ns_ = clock_.now_ns();
    ++writes_asked_;
    writes_asked_count_.store(writes_asked_, std::memory_order_release);
    attention_.store(true, std::memory_order_release);
    wake_.notify_one();
    return writes_asked_;
  }

  // Waits until `done` holds, taking the samples itself without a thread of its own; false
  // when the deadline passed first.
  template <typename Done>
  bool WaitFor(Done done) {
    if (done()) return true;
    const std::int64_t deadline = clock_.now_ns() + kSampleDeadlineNs;
    for (int spins = 0; !done(); ++spins) {
      if (!options_.thread) {
        TakeSample();
      } else if (spins > 1000) {
        std::this_thread::yield();
      }
      if (clock_.now_ns() > deadline) return false;
    }
    return true;
  }

  // ---- The sampler's side ----

  void Run() {
    if (options_.realtime) TakeRealtime();
    blocked_ns_ = clock_.now_ns();
    for (std::uint64_t n = 0;; ++n) {
      // The machine's asks (writes, a pause, the end) and, now and then, its demand.
      if (attention_.load(std::memory_order_acquire) || n % 1024 == 0) {
        std::unique_lock lock(mutex_);
        attention_.store(false, std::memory_order_relaxed);
        if (stop_) return;
        if (pause_ns_ > 0) {
          const auto pause = std::chrono::nanoseconds(pause_ns_);
          pause_ns_ = 0;
          paused_ = true;
          paused_flag_.store(true, std::memory_order_relaxed);
          wake_.wait_for(lock, pause, [&] { return stop_ || !pending_.empty(); });
          blocked_ns_ = clock_.now_ns();
          attention_.store(true, std::memory_order_relaxed);
          continue;
        }
        if (pending_.empty() && clock_.now_ns() - demand_ns_ > kIdleNs) {
          paused_ = true;
          paused_flag_.store(true, std::memory_order_relaxed);
          wake_.wait(lock, [&] {
            return stop_ || !pending_.empty() || clock_.now_ns() - demand_ns_ <= kIdleNs;
          });
          blocked_ns_ = clock_.now_ns();
          attention_.store(true, std::memory_order_relaxed);
          continue;
        }
      }
      // A thread that rtkit raised is ended if it runs too long without blocking; the
      // sampler of a port with no signal (no capture, no block read) would.
      if (must_block_.load(std::memory_order_relaxed) && n % 1024 == 0) {
        const std::int64_t now = clock_.now_ns();
        if (now - blocked_ns_ > kRtkitMostRunNs) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          blocked_ns_ = clock_.now_ns();
          std::lock_guard lock(mutex_);
          paused_ = true;
          paused_flag_.store(true, std::memory_order_relaxed);
        }
      }
      TakeSample();
    }
  }

  // A real-time priority and the samples locked in memory, or one line saying why not.
  void TakeRealtime() {
    std::string why = MakeThisThreadRealtime(true);  // the sampler blocks often enough
    if (why.empty()) {
      why = LockInMemory(stamps_.data(), stamps_.size() * sizeof(stamps_[0]));
      if (why.empty()) why = LockInMemory(values_.data(), values_.size());
    }
    if (!why.empty() && options_.say) options_.say(why);
    // Raised by rtkit, the thread has a limit on its processor time without blocking.
    struct rlimit rttime {};
    if (why.empty() && ::getrlimit(RLIMIT_RTTIME, &rttime) == 0 &&
        rttime.rlim_cur != RLIM_INFINITY) {
      must_block_.store(true, std::memory_order_relaxed);
    }
  }

  // The writes asked for, in order, then one status read.
  void TakeSample() {
    bool paused = false;
    std::vector<PendingWrite> writes;
    std::int64_t pause_ns = 0;
    if (!options_.thread ||
        writes_asked_seen_ != writes_asked_count_.load(std::memory_order_acquire) ||
        paused_flag_.load(std::memory_order_acquire)) {
      std::lock_guard lock(mutex_);
      writes.swap(pending_);
      writes_asked_seen_ = writes_asked_;
      paused = paused_;
      paused_ = false;
      paused_flag_.store(false, std::memory_order_relaxed);
      if (!options_.thread) std::swap(pause_ns, pause_ns_);
    }
    if (pause_ns > 0) {  // without a thread, the pause is kept here
      clock_.wait_until_ns(clock_.now_ns() + pause_ns);
      paused = true;
    }
    if (!writes.empty()) {
      for (const PendingWrite& w : writes) port_->Write(w.reg, w.value, HostTicks());
      std::lock_guard lock(mutex_);
      written_ns_ = clock_.now_ns();
      written_index_ = Taken();
      writes_done_.fetch_add(writes.size(), std::memory_order_release);
      paused = true;  // a gap is counted from the write on, not across it
    }
    const std::int64_t before = clock_.now_ns();
    const std::uint8_t value = port_->Read(PortRegister::kStatus, before * pc::kTicksPerNs);
    const std::int64_t at = clock_.now_ns();
    const std::uint64_t index = taken_.load(std::memory_order_relaxed);
    stamps_[index % kRingSamples] = static_cast<std::uint64_t>(at) * 2 + (paused ? 1 : 0);
    values_[index % kRingSamples] = value;
    taken_.store(index + 1, std::memory_order_release);
    // What was measured, handed on now and then rather than each sample.
    ++unpublished_samples_;
    unpublished_ns_ += at - before;
    if (unpublished_samples_ == 256 || !options_.thread) Publish();
  }

  void Publish() {
    if (unpublished_samples_ == 0) return;
    const std::int64_t samples =
        timing_->samples.fetch_add(unpublished_samples_, std::memory_order_relaxed) +
        unpublished_samples_;
    const std::int64_t ns =
        timing_->sampling_ns.fetch_add(unpublished_ns_, std::memory_order_relaxed) +
        unpublished_ns_;
    interval_ns_.store(ns / samples, std::memory_order_relaxed);
    unpublished_samples_ = 0;
    unpublished_ns_ = 0;
  }

  Ticks HostTicks() const { return clock_.now_ns() * pc::kTicksPerNs; }
  std::uint64_t Taken() const { return taken_.load(std::memory_order_acquire); }
  static std::int64_t StampNs(std::uint64_t stamp) { return static_cast<std::int64_t>(stamp / 2); }
  static bool Paused(std::uint64_t stamp) { return stamp & 1; }

  std::unique_ptr<PortDevice> port_;
  HostClock clock_;
  std::shared_ptr<PortTiming> timing_;
  SamplerOptions options_;

  // The samples: host ns times two, plus 1 after a pause the sampler chose; and the bytes.
  std::vector<std::uint64_t> stamps_;
  std::vector<std::uint8_t> values_;
  std::atomic<std::uint64_t> taken_{0};

  // Shared under `mutex_`.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<PendingWrite> pending_;
  std::uint64_t writes_asked_ = 0;
  std::int64_t written_ns_ = 0;      // when the last writes reached the port
  std::uint64_t written_index_ = 0;  // the first sample after them
  std::int64_t demand_ns_ = 0;       // when a capture last needed samples
  std::int64_t pause_ns_ = 0;        // a pause asked for after a block read
  bool paused_ = false;              // the next sample follows a pause
  bool stop_ = false;
  std::atomic<std::uint64_t> writes_done_{0};
  // Set when the machine asks anything of the sampler, so that it looks under the lock.
  std::atomic<bool> attention_{true};
  std::atomic<std::uint64_t> writes_asked_count_{0};
  std::atomic<bool> paused_flag_{false};
  std::atomic<std::int64_t> interval_ns_{0};  // the port's mean read, as last handed on

  // The sampler's own.
  std::uint64_t writes_asked_seen_ = 0;
  std::int64_t blocked_ns_ = 0;          // when the sampler last blocked
  std::atomic<bool> must_block_{false};  // raised by rtkit, under RLIMIT_RTTIME
  std::int64_t unpublished_samples_ = 0;
  std::int64_t unpublished_ns_ = 0;

  // The machine's own.
  PortLatches latches_;
  bool anchored_ = false;
  Ticks anchor_ticks_ = 0;
  std::int64_t anchor_ns_ = 0;
  std::uint64_t cursor_ = 0;       // the sample last answered
  bool in_sync_ = false;           // the samples up to the cursor end in a sync
  std::int64_t sync_from_ns_ = 0;  // and it began then
  std::int64_t field_ns_ = 0;      // when the field of reads began
  bool field_read_ = false;        // this field had a read
  bool gap_ = false;               // this field has a gap

  std::thread thread_;
};

}  // namespace

double PortTiming::PortReadsPerLine() const {
  const std::int64_t ns = sampling_ns.load();
  return ns > 0 ? static_cast<double>(samples.load()) * kLineNs / static_cast<double>(ns) : 0;
}

std::unique_ptr<PortDevice> MakeSampledPort(std::unique_ptr<PortDevice> port, HostClock clock,
                                            std::shared_ptr<PortTiming> timing,
                                            SamplerOptions options) {
  return std::make_unique<SampledPort>(std::move(port), std::move(clock), std::move(timing),
                                       std::move(options));
}

}  // namespace devices
