#include "machine/emulated_pc.h"

#include <cstdio>
#include <iostream>

#include "machine/console_text.h"
#include "machine/host_sleep.h"

namespace machine {

using pc::kTicksPerMs;
using pc::kTicksPerNs;
using pc::Ticks;

namespace {

// Unwinds a program to its end: the machine's stand-in for DOS terminating a process.
struct ProgramEnd {
  int code;
  bool machine_failure = false;  // the machine's own failure, not the program's
};

constexpr auto kPresentInterval = std::chrono::microseconds(1'000'000 / 60);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
// Paced runs sleep only once the clock is this far ahead, so that a capture costs one sleep.
constexpr Ticks kSleepThreshold = 2 * kTicksPerMs;
// A clock behind the wall clock catches up in whole fields of the video signal (20 ms), so
// that a digitiser's signal stays where the program's next capture expects it: a late
// wake-up then only delays the picture, and a long stall skips whole fields.
constexpr Ticks kCatchUpStep = 20 * kTicksPerMs;

class SteadyHostClock final : public HostClock {
 public:
  std::chrono::nanoseconds Now() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
  void SleepFor(std::chrono::nanoseconds duration) override { HostSleep(duration); }
};

}  // namespace

EmulatedPc::EmulatedPc(MachineConfig config)
    : pc::Services(static_cast<pc::ReadRefill&>(*this)),
      config_(std::move(config)),
      messages_(config_.messages ? *config_.messages : std::cerr),
      video_(config_.initial_mode),
      script_(std::move(config_.keys), *this, config_.keep_earlier_files),
      files_(config_.work_dir, config_.keep_earlier_files,
             [this](const std::string& line) { Message(line); }),
      host_clock_(config_.host_clock ? std::move(config_.host_clock)
                                     : std::make_unique<SteadyHostClock>()) {
  for (int i = 0; i < pc::kPrinterPorts; ++i) {
    if (config_.ports[i]) ports_[i] = Port{pc::kPrinterPortBases[i], config_.ports[i].get()};
  }
  wall_start_ = host_clock_->Now();
}

EmulatedPc::~EmulatedPc() = default;

int EmulatedPc::Run(const std::function<void(pc::Services&)>& program) {
  wall_start_ = host_clock_->Now();
  int code = 0;
  bool machine_failure = false;
  try {
    program(*this);
  } catch (const ProgramEnd& end) {
    code = end.code;
    machine_failure = end.machine_failure;
  }
  if (!machine_failure && code != 0 && code != 255 && code != kStoppedExitCode &&
      !video_.ErrorLine().empty()) {
    // The program's last words would vanish with the window: keep them on standard error.
    messages_ << video_.ErrorLine() << std::endl;
  }
  if (config_.trace) config_.trace->Finish();
  files_.CloseAll();
  MaybePresent(true);
  stats_.machine_time = reads_.Now();
  return code;
}

// ---- BIOS data area and video ----

std::uint16_t EmulatedPc::PrinterPortBase(unsigned index) const {
  const std::uint16_t base = index < ports_.size() ? ports_[index].base : 0;
  if (base == 0) absent_port_looked_up_ = index;
  return base;
}

std::vector<std::string> EmulatedPc::ConsoleLines() const {
  return ConsoleTextLines(Snapshot());
}

std::vector<std::string> EmulatedPc::FileReport() const {
  std::vector<std::string> lines;
  for (const CreatedFile& file : files_.Created()) {
    std::string line = file.name + ": " +
                       (config_.describe_file ? config_.describe_file(file.bytes)
                                              : std::to_string(file.bytes) + " bytes");
    if (!file.kept_as.empty()) line += "; the earlier one kept as " + file.kept_as;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> EmulatedPc::LossReport() const {
  auto describe = [this](std::uintmax_t bytes) {
    return config_.describe_file ? config_.describe_file(bytes) : std::to_string(bytes) + " bytes";
  };
  // "812 frames" of "2000 frames": "812 of 2000 frames".
  auto part_of = [](const std::string& part, const std::string& whole) {
    const std::size_t digits = part.find_first_not_of("0123456789");
    return (digits == 0 ? part : part.substr(0, digits)) + " of " + whole;
  };
  std::vector<std::string> lines;
  for (const LostFile& file : files_.Lost()) {
    std::string line = file.name + ": ";
    switch (file.kind) {
      case LostFile::Kind::kNotCreated:
        line += "not written: " + file.reason;
        break;
      case LostFile::Kind::kCutShort:
        line += "cut short after " + part_of(describe(file.written), describe(file.meant)) + ": " +
                file.reason;
        break;
      case LostFile::Kind::kReplaced:
        line += describe(file.written) + " replaced later in this run";
        break;
      case LostFile::Kind::kNameTaken:
        line += "not finished: another program's file took its name during the run";
        break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void EmulatedPc::DisableInterrupts() {
  interrupts_disabled_ = true;
  block_read_in_span_ = false;
}

void EmulatedPc::EnableInterrupts() {
  if (interrupts_disabled_ && !block_read_in_span_) ++stats_.failed_captures;
  interrupts_disabled_ = false;
  Pace();
}

// ---- Console ----

void EmulatedPc::Write(std::string_view text) {
  CheckBreak();
  video_.Write(text);
}

void EmulatedPc::WriteNumber(std::uint32_t value) {
  Write(std::to_string(value));
}

// ---- Keyboard and time ----

void EmulatedPc::CheckBreak() {
  if (keyboard_.CheckBreak()) throw ProgramEnd{255};
}

bool EmulatedPc::KeyPressed() {
  ++stats_.key_tests;
  Service(Occasion::kKeyTest);
  return !keyboard_.Empty();
}

std::uint8_t EmulatedPc::ReadKey() {
  CheckBreak();
  while (keyboard_.Empty()) {
    Service(Occasion::kKeyWait);
    if (!keyboard_.Empty()) break;
    if (!script_.Done()) {
      reads_.Advance(kTicksPerMs);  // the script waits on machine time: let it pass
      continue;
    }
    if (config_.front_end) {
      config_.front_end->WaitInput(keyboard_, std::chrono::milliseconds(10));
    } else {
      host_clock_->SleepFor(std::chrono::milliseconds(10));
    }
  }
  CheckBreak();
  return keyboard_.Take();
}

void EmulatedPc::Delay(std::uint16_t milliseconds) {
  reads_.Advance(static_cast<Ticks>(milliseconds) * kTicksPerMs);
  Service(Occasion::kDelay);
}

void EmulatedPc::Service(Occasion occasion) {
  if (!front_end_ready_) {
    if (config_.front_end) {
      config_.front_end->WaitReady();
      // The wait was start-up: the paced clock goes on from here rather than catch it up.
      const Ticks wall = WallTicks();
      const Ticks now = reads_.Now();
      if (wall > now) wall_start_ += std::chrono::nanoseconds((wall - now) / kTicksPerNs);
    }
    front_end_ready_ = true;
  }
  keyboard_.TakeBreakRequest();
  // The script acts at key tests only; a delay just keeps the front end alive.
  if (occasion != Occasion::kDelay) script_.Run();
  const bool script_done = script_.Done();
  if (config_.front_end) {
    const auto now = std::chrono::steady_clock::now();
    if (occasion == Occasion::kKeyWait || now - last_poll_ >= kPollInterval) {
      last_poll_ = now;
      if (script_done) {
        held_keys_.Release();
        config_.front_end->PollInput(keyboard_);
      } else {
        config_.front_end->PollInput(held_keys_);
      }
    }
  }
  if (occasion != Occasion::kDelay && script_done && keyboard_.Empty() &&
      config_.stop_after_idle_key_tests && ++idle_key_tests_ > *config_.stop_after_idle_key_tests) {
    throw ProgramEnd{kStoppedExitCode};
  }
  Pace();
  MaybePresent(false);
}

std::optional<pc::RgbImage> EmulatedPc::CaptureShown() {
  if (!config_.front_end) return std::nullopt;
  return config_.front_end->CaptureShown();
}

void EmulatedPc::Message(const std::string& line) {
  messages_ << config_.program_name << ": " << line << std::endl;
}

void EmulatedPc::SaveFailed(const std::string& line) {
  // A script that cannot save its pictures must not pass as a success.
  Message(line);
  throw ProgramEnd{kMachineFailureExitCode, true};
}

Ticks EmulatedPc::WallTicks() const {
  return (host_clock_->Now() - wall_start_).count() * kTicksPerNs;
}

void EmulatedPc::Pace() {
  if (!config_.paced) return;
  const Ticks wall = WallTicks();
  const Ticks now = reads_.Now();
  if (now < wall) {
    // Never while a capture is in progress: its field would move under it.
    if (!interrupts_disabled_) reads_.Advance((wall - now) / kCatchUpStep * kCatchUpStep);
  } else if (now - wall > kSleepThreshold) {
    host_clock_->SleepFor(std::chrono::nanoseconds((now - wall) / kTicksPerNs));
  }
}

void EmulatedPc::MaybePresent(bool force) {
  if (!config_.front_end) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_present_ < kPresentInterval) return;
  last_present_ = now;
  video_.SnapshotInto(*latest_);
  if (shown_ && *shown_ == *latest_) return;
  config_.front_end->Present(*latest_);
  if (!shown_) shown_ = std::make_unique<pc::ScreenSnapshot>();
  std::swap(shown_, latest_);
}

// ---- Command line ----

int EmulatedPc::ParamCount() const {
  return static_cast<int>(config_.program_args.size());
}

std::string EmulatedPc::FirstParam() const {
  return config_.program_args.empty() ? std::string() : config_.program_args.front();
}

// ---- Memory and program end ----

std::uint8_t* EmulatedPc::GetMem(std::uint16_t size, pc::SourceLocation caller) {
  if (config_.memory_limit && memory_used_ + size > *config_.memory_limit) {
    // There is no DOS code address here: the caller's file and line stand in for it.
    const std::uint16_t segment =
        static_cast<std::uint16_t>(std::hash<std::string_view>{}(caller.file_name()) & 0xFFFF);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error 203 at %04X:%04X.", segment,
                  static_cast<unsigned>(caller.line() & 0xFFFF));
    GotoXY(1, static_cast<std::uint8_t>(video_.CursorRow() + 1));
    Write(line);
    Halt(203);
  }
  memory_used_ += size;
  blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
  return blocks_.back().get();
}

void EmulatedPc::Halt(std::uint8_t code) {
  throw ProgramEnd{code};
}

}  // namespace machine
