// --probe: what the port a program would use sends, measured, for someone with
// a real digitiser who sees no picture. The port is set up as the program does;
// then its status register is read flat out for a span of machine time and the
// reads are summed up: the read rate, the levels, the syncs and the line and
// field they make, and a verdict.
//
// Rates are per second of machine time. Paced, machine time keeps to the wall
// clock, and a port whose reads are slower than a sample period (a real port
// through ppdev) drags it along, so the read rate is the port's own. The reads a
// line, by contrast, come from the spacing of the line syncs, so they are what
// the programs will see whatever the clock: a recording replayed with stream:
// shows its own reads a line at the machine's read rate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/emulated_pc.h"
#include "pc/machine_time.h"

namespace app {

inline constexpr pc::Ticks kProbeTime = 2 * pc::kTicksPerSecond;
// Status reads in a 64 us line that the programs are timed for.
inline constexpr int kExpectedReadsPerLine = 78;

struct PortProbe {
  int port = 1;            // printer port 1 to 4
  std::string device;      // what is on it, as --lptN= names it; the caller fills it in
  bool present = true;     // false: the port is not fitted, nothing was read
  std::string fault;       // the line of a device that failed during the probe (the caller's)
  int exit_code = 0;       // the run's: 0, 1 for a port not fitted, 255 for a break
  pc::Ticks machine_time = 0;  // spent reading
  std::uint64_t reads = 0;
  std::array<std::uint64_t, 4> levels{};  // reads whose bits 6 to 4 count 0, 1, 2, 3
  std::uint64_t sync_reads = 0;           // reads with bit 7 set
  bool status_changed = false;            // some read differed from the first
  std::uint64_t vertical_syncs = 0;
  std::uint64_t line_syncs = 0;
  std::optional<double> reads_per_line;   // from the spacing of line syncs
  std::optional<double> reads_per_field;  // from the spacing of vertical syncs
  // The port's own status reads in a 64 us line: for a sampled port the sampler's (the
  // caller's), else what the programs see. And for a sampled port (the caller's too), the
  // fields of the probe's reads and those of them that had a gap in its samples.
  std::optional<double> port_reads_per_line;
  bool sampled = false;
  std::int64_t fields = 0;
  std::int64_t gaps = 0;

  double ReadsPerSecond() const;
  double ReadsPer64us() const;
  std::optional<double> LineRate() const;   // lines a second
  std::optional<double> FieldRate() const;  // fields a second
  std::optional<double> LinesPerField() const;
  // One line: "no signal: the status never changes", "signal without sync", "PAL signal,
  // 50.0 fields/s, 61 reads a line: the picture will be about 22 % narrower than intended",
  // "looks right", ...
  std::string Verdict() const;
  // "3 fields in 100 had a gap: try --realtime", or "" when none had.
  std::string GapLine() const;
};

// Runs the probe as the program on `machine`, on the port that `port_name` (the program's
// first argument) chooses, for `duration` of machine time. A break ends it early (exit code
// 255), with what was read so far.
PortProbe ProbePort(machine::EmulatedPc& machine, std::string_view port_name,
                    pc::Ticks duration = kProbeTime);

// The probe as lines of text, and as one JSON object on one line.
std::string ProbeText(const PortProbe& probe);
std::string ProbeJson(const PortProbe& probe);

}  // namespace app
