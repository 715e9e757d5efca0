#include "app/port_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "digitiser/digitiser.h"
#include "pc/printer_port.h"
#include "render/printable.h"

namespace app {

using pc::kTicksPerSecond;
using pc::Ticks;

namespace {

// Reads per block: one capture's worth, then the machine paces and takes keys.
constexpr std::uint16_t kBlockReads = digitiser::kSamplesPerCapture;
// A vertical sync is a long sync run after at least this many line syncs, so the broad
// pulses of one vertical interval count once.
constexpr int kLinesBetweenFields = 16;
// A sync run this many times the usual line sync, and at least as long as the run the
// programs' sync wait looks for, is a long pulse.
constexpr int kLongPulseFactor = 3;
// Spacings within this fraction of their median count towards the mean.
constexpr double kSpacingTolerance = 0.1;
// Lines a field that still make a PAL field (it has 312.5).
constexpr double kPalLinesLow = 280;
constexpr double kPalLinesHigh = 345;
// A picture this much narrower or wider than intended still looks right.
constexpr double kWidthTolerance = 0.02;

struct SyncRun {
  std::size_t start;
  std::size_t length;
};

// The mean of the spacings near their median: the period of a signal whose odd spacings
// (equalising pulses, a field lost to a pause) are left out. nullopt when there are none.
std::optional<double> RobustPeriod(std::vector<std::size_t> spacings) {
  if (spacings.empty()) return std::nullopt;
  auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
  std::nth_element(spacings.begin(), middle, spacings.end());
  const double median = static_cast<double>(*middle);
  double sum = 0;
  std::size_t count = 0;
  for (const std::size_t spacing : spacings) {
    if (std::abs(static_cast<double>(spacing) - median) <= kSpacingTolerance * median) {
      sum += static_cast<double>(spacing);
      ++count;
    }
  }
  return sum / static_cast<double>(count);
}

// Counts, syncs and their spacings in `reads`.
void Analyse(const std::vector<std::uint8_t>& reads, PortProbe& probe) {
  probe.reads = reads.size();
  if (reads.empty()) return;
  std::vector<SyncRun> runs;
  std::size_t run_start = 0;
  bool in_sync = false;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const std::uint8_t sample = reads[i];
    ++probe.levels[pc::SampleLevel(sample)];
    const bool sync = (sample & pc::kSyncBit) != 0;
    if (sync) ++probe.sync_reads;
    if (sample != reads[0]) probe.status_changed = true;
    if (sync && !in_sync) run_start = i;
    // A run cut off by the start or the end of the reads has no true length.
    if (!sync && in_sync && run_start > 0) runs.push_back({run_start, i - run_start});
    in_sync = sync;
  }
  if (runs.empty()) return;

  // The usual line sync is the most common run length.
  std::vector<std::size_t> lengths(runs.size());
  std::transform(runs.begin(), runs.end(), lengths.begin(),
                 [](const SyncRun& run) { return run.length; });
  std::sort(lengths.begin(), lengths.end());
  std::size_t line_sync = 0;
  std::ptrdiff_t most = 0;
  for (auto same = lengths.begin(); same != lengths.end();) {
    const auto end = std::upper_bound(same, lengths.end(), *same);
    if (end - same > most) {
      most = end - same;
      line_sync = *same;
    }
    same = end;
  }
  const std::size_t long_pulse =
      std::max<std::size_t>(digitiser::kSyncRun, kLongPulseFactor * line_sync);

  std::vector<std::size_t> line_spacings;
  std::vector<std::size_t> field_spacings;
  std::optional<std::size_t> last_line, last_field;
  int lines_since_long = kLinesBetweenFields;
  for (const SyncRun& run : runs) {
    if (run.length < long_pulse) {
      ++probe.line_syncs;
      if (last_line) line_spacings.push_back(run.start - *last_line);
      last_line = run.start;
      ++lines_since_long;
      continue;
    }
    last_line.reset();  // no line spacing across a vertical interval
    if (lines_since_long >= kLinesBetweenFields) {
      ++probe.vertical_syncs;
      if (last_field) field_spacings.push_back(run.start - *last_field);
      last_field = run.start;
    }
    lines_since_long = 0;
  }
  probe.reads_per_line = RobustPeriod(std::move(line_spacings));
  probe.reads_per_field = RobustPeriod(std::move(field_spacings));
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string JsonNumber(std::optional<double> value, const char* format) {
  return value ? Format(format, *value) : "null";
}

double Percent(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

double PortProbe::ReadsPerSecond() const {
  if (machine_time <= 0) return 0;
  return static_cast<double>(reads) * kTicksPerSecond / static_cast<double>(machine_time);
}

double PortProbe::ReadsPer64us() const {
  return ReadsPerSecond() * 64e-6;
}

std::optional<double> PortProbe::LineRate() const {
  if (!reads_per_line) return std::nullopt;
  return ReadsPerSecond() / *reads_per_line;
}

std::optional<double> PortProbe::FieldRate() const {
  if (!reads_per_field) return std::nullopt;
  return ReadsPerSecond() / *reads_per_field;
}

std::optional<double> PortProbe::LinesPerField() const {
  if (!reads_per_line || !reads_per_field) return std::nullopt;
  return *reads_per_field / *reads_per_line;
}

std::string PortProbe::Verdict() const {
  if (!present) return "Printer port " + std::to_string(port) + " not present";
  if (!fault.empty()) return fault;
  if (!status_changed) return "no signal: the status never changes";
  const std::optional<double> lines = LinesPerField();
  if (!reads_per_line && !reads_per_field) return "signal without sync";
  if (!reads_per_field) return "line syncs, but no vertical sync";
  if (!lines) return "vertical syncs, but no line sync";
  if (*lines < kPalLinesLow || *lines > kPalLinesHigh) {
    return "sync, but not a PAL field: " + Format("%.1f", *lines) +
           " lines a field where PAL has 312.5";
  }
  const double width = *reads_per_line / kExpectedReadsPerLine;
  if (std::abs(width - 1) < kWidthTolerance) return "looks right";
  const std::string signal = "PAL signal, " + Format("%.1f", *FieldRate()) + " fields/s, " +
                             Format("%.0f", *reads_per_line) + " reads a line: ";
  if (width < 1) {
    return signal + "the picture will be about " + Format("%.0f", 100 * (1 - width)) +
           " % narrower than intended";
  }
  return signal + "the picture will be about " + Format("%.0f", 100 * (width - 1)) +
         " % wider than intended, its right part cut off";
}

std::string PortProbe::GapLine() const {
  if (gaps == 0) return "";
  return std::to_string(gaps) + " field" + (gaps == 1 ? "" : "s") + " in " +
         std::to_string(fields) + " had a gap: try --realtime";
}

PortProbe ProbePort(machine::EmulatedPc& machine, std::string_view port_name, Ticks duration) {
  PortProbe probe;
  probe.port = digitiser::PortIndexOf(port_name) + 1;
  std::vector<std::uint8_t> reads;
  std::optional<Ticks> start;
  probe.exit_code = machine.Run([&](pc::Services& services) {
    digitiser::TextDigitiser d;
    digitiser::Setup(d, services, port_name, [&] { probe.present = false; });
    start = machine.Now();
    reads.reserve(static_cast<std::size_t>(duration / pc::kSamplePeriod) + kBlockReads);
    while (machine.Now() - *start < duration) {
      const Ticks left = (duration - (machine.Now() - *start)) / pc::kSamplePeriod;
      const auto count = static_cast<std::uint16_t>(std::clamp<Ticks>(left, 1, kBlockReads));
      const std::size_t had = reads.size();
      reads.resize(had + count);
      services.PortReadBlock(d.StatusPort, reads.data() + had, count);
      if (services.KeyPressed()) services.ReadKey();  // a break ends the run here
    }
    services.PortWrite(d.DataPort, pc::kDataIdle);
  });
  if (start) probe.machine_time = machine.Now() - *start;
  Analyse(reads, probe);
  probe.port_reads_per_line = probe.reads_per_line;
  return probe;
}

std::string ProbeText(const PortProbe& p) {
  std::string text = "port " + std::to_string(p.port) + ": " + p.device;
  if (!p.present) return text + "\nverdict: " + p.Verdict() + "\n";
  text += ", " + Format("%.3f", static_cast<double>(p.machine_time) / kTicksPerSecond) +
          " s of machine time\n";
  text += "status reads: " + std::to_string(p.reads) + ", " + Format("%.0f", p.ReadsPerSecond()) +
          " a second, " + Format("%.1f", p.ReadsPer64us()) + " a 64 µs line (the programs expect " +
          std::to_string(kExpectedReadsPerLine) + ")\n";
  if (p.sampled && p.port_reads_per_line) {
    text += "the port's own reads: " + Format("%.1f", *p.port_reads_per_line) +
            " a 64 µs line, sampled: each stands for " +
            Format("%.1f", kExpectedReadsPerLine / std::max(*p.port_reads_per_line, 1e-9)) +
            " of the programs' reads\n";
  }
  text += "levels (bits 6 to 4):";
  for (std::size_t level = 0; level < p.levels.size(); ++level) {
    text += (level == 0 ? " " : ", ") + std::to_string(level) + ": " +
            Format("%.1f %%", Percent(p.levels[level], p.reads));
  }
  text += "\nsync (bit 7): " + Format("%.1f %% of reads", Percent(p.sync_reads, p.reads)) + "\n";
  text += "vertical syncs: " + std::to_string(p.vertical_syncs);
  if (p.reads_per_field) {
    text += " (" + Format("%.1f", *p.FieldRate()) + " fields a second";
    if (p.LinesPerField()) text += ", " + Format("%.1f", *p.LinesPerField()) + " lines a field";
    text += ")";
  }
  text += "\nline syncs: " + std::to_string(p.line_syncs);
  if (p.reads_per_line) {
    text += " (" + Format("%.0f", *p.LineRate()) + " lines a second, " +
            Format("%.1f", *p.reads_per_line) + " reads a line)";
  }
  text += "\n";
  if (!p.GapLine().empty()) text += "gaps: " + p.GapLine() + "\n";
  return text + "verdict: " + p.Verdict() + "\n";
}

std::string ProbeJson(const PortProbe& p) {
  std::string json = "{\"port\":" + std::to_string(p.port) +
                     ",\"device\":" + render::JsonString(p.device) +
                     ",\"present\":" + (p.present ? "true" : "false");
  if (p.present) {
    json += ",\"machine_seconds\":" +
            Format("%.6f", static_cast<double>(p.machine_time) / kTicksPerSecond) +
            ",\"reads\":" + std::to_string(p.reads) +
            ",\"reads_per_second\":" + Format("%.1f", p.ReadsPerSecond()) +
            ",\"reads_per_64us\":" + Format("%.3f", p.ReadsPer64us()) + ",\"levels\":[";
    for (std::size_t level = 0; level < p.levels.size(); ++level) {
      json += (level == 0 ? "" : ",") + std::to_string(p.levels[level]);
    }
    json += "],\"sync_reads\":" + std::to_string(p.sync_reads) +
            ",\"status_changed\":" + (p.status_changed ? "true" : "false") +
            ",\"vertical_syncs\":" + std::to_string(p.vertical_syncs) +
            ",\"line_syncs\":" + std::to_string(p.line_syncs) +
            ",\"reads_per_line\":" + JsonNumber(p.reads_per_line, "%.3f") +
            ",\"reads_per_field\":" + JsonNumber(p.reads_per_field, "%.1f") +
            ",\"line_rate\":" + JsonNumber(p.LineRate(), "%.1f") +
            ",\"field_rate\":" + JsonNumber(p.FieldRate(), "%.3f") +
            ",\"lines_per_field\":" + JsonNumber(p.LinesPerField(), "%.2f") +
            ",\"port_reads_per_line\":" + JsonNumber(p.port_reads_per_line, "%.3f") +
            ",\"fields\":" + std::to_string(p.fields) + ",\"gaps\":" + std::to_string(p.gaps);
  }
  return json + ",\"verdict\":" + render::JsonString(p.Verdict()) + "}\n";
}

}  // namespace app
