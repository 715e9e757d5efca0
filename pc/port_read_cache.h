// Port reads as the machine answers them: machine time, which each read moves on by a
// sample period, and the run of reads a device gave, which answers the reads that follow
// without a call (a capture's sync wait reads the status register a few thousand times a
// field). A read the run does not hold is one call to the refill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/machine_time.h"
#include "pc/printer_port.h"

namespace pc {

// A read the cache did not hold, answered: its value, and the run of the port's reads from
// it on (none when the port answers one read at a time). The run may hold the read's own
// time as well; it holds until the cache forgets it.
struct ReadAnswer {
  std::uint8_t value = 0xFF;
  StatusRun run;
};

// What answers the reads the cache does not hold: the device on the port (through the
// machine, which keeps the trace and the registers that come one read at a time).
class ReadRefill {
 public:
  virtual ~ReadRefill() = default;
  // The read of `port` at machine time `at`.
  virtual ReadAnswer Refill(std::uint16_t port, Ticks at) = 0;
};

class PortReader;

class PortReadCache {
 public:
  explicit PortReadCache(ReadRefill& refill) : refill_(refill) {}
  PortReadCache(const PortReadCache&) = delete;
  PortReadCache& operator=(const PortReadCache&) = delete;

  Ticks Now() const { return now_; }
  // Machine time passing otherwise than by single reads (a delay, a block read).
  void Advance(Ticks ticks) { now_ += ticks; }
  // Drops the run: its device has been called otherwise (a write, a block read).
  void Forget() { run_ = {}; }

  std::uint8_t Read(std::uint16_t port) {
    const Ticks at = now_;
    if (port == port_ && run_.Holds(at)) {
      now_ = at + kSamplePeriod;
      return run_.At(at);
    }
    return Refill(port);
  }

 private:
  friend class PortReader;
  std::uint8_t Refill(std::uint16_t port);

  ReadRefill& refill_;
  Ticks now_ = 0;
  StatusRun run_;  // reads of port_
  std::uint16_t port_ = 0;
};

// Reads of one port in a loop that calls nothing else, such as a sync wait: while the run
// answers, the reader keeps machine time itself, so that a read neither stores nor reloads
// the clock; the clock is brought up to date at each refill and at the end. The cache is not
// to be used otherwise while a reader lives.
class PortReader {
 public:
  PortReader(PortReadCache& cache, std::uint16_t port) : cache_(cache), port_(port) { Load(); }
  PortReader(const PortReader&) = delete;
  PortReader& operator=(const PortReader&) = delete;
  ~PortReader() { Store(); }

  std::uint8_t Read() {
    if (next_ != end_) return *next_++;
    Store();
    const std::uint8_t value = cache_.Refill(port_);
    Load();
    return value;
  }
  // What the next reads will give, as far as the run answers them (empty where it does
  // not): a loop may look ahead there and then Skip the reads it has made.
  std::span<const std::uint8_t> Ahead() const {
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }
  // Takes `count` reads (at most Ahead().size()) as made.
  void Skip(std::size_t count) { next_ += count; }

 private:
  // The run's samples from machine time on, as the cache would answer them.
  void Load() {
    start_ = cache_.now_;
    first_ = next_ = end_ = nullptr;
    const StatusRun& run = cache_.run_;
    if (port_ == cache_.port_ && run.Holds(start_)) {
      first_ = next_ = run.samples + (start_ - run.begin) / kSamplePeriod;
      end_ = next_ + (run.end - start_ + kSamplePeriod - 1) / kSamplePeriod;
    }
  }
  void Store() { cache_.now_ = start_ + (next_ - first_) * kSamplePeriod; }

  PortReadCache& cache_;
  std::uint16_t port_;
  Ticks start_ = 0;  // machine time at first_
  const std::uint8_t *first_ = nullptr, *next_ = nullptr, *end_ = nullptr;
};

}  // namespace pc
