#include "app/machine_main.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>

#include "app/host_locale.h"
#include "app/machine_options.h"
#include "app/opening_front_end.h"
#include "app/port_probe.h"
#include "app/run_files.h"
#include "app/signal_guard.h"
#include "app/stream_recording_file.h"
#include "devices/device_table.h"
#include "devices/realtime.h"
#include "devices/source_module.h"
#include "devices/stream_recorder.h"
#include "digitiser/digitiser.h"
#include "machine/break_request.h"
#include "machine/emulated_pc.h"
#include "machine/key_script.h"
#include "render/printable.h"

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL uses, keeps memory it never frees, and libX11 loses a little when SDL
// sets a window title that is not ASCII; the programs' own leaks still count.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\n";
}
// Without a count of the suppressions used at the end, so that standard error holds only
// the run's own lines.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace app {

using machine::kMachineFailureExitCode;
using machine::MachineConfig;
using machine::PortTrace;
using pc::kPrinterPorts;
using render::Printable;

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A run started without descriptor 0, 1 or 2 (`2>&-`) would give it to the first file it
// opens, and messages meant for standard error would be written into a movie. Each one
// missing is held open on /dev/null instead.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);  // the lowest free: `fd` itself
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// The program's first argument, which names its printer port.
std::string ProgramPortName(const MachineOptions& options) {
  return options.program_args.empty() ? "" : options.program_args[0];
}

// --probe: the program's port measured on the machine, with no front end; the report on
// standard output. A device's fault is its verdict.
int RunProbe(MachineConfig config, const MachineOptions& options, std::vector<std::string>& faults,
             const devices::PortTiming& timing) {
  machine::EmulatedPc machine(std::move(config));
  PortProbe probe = ProbePort(machine, ProgramPortName(options));
  probe.device = options.ports[static_cast<std::size_t>(probe.port - 1)];
  if (timing.samples > 0) {
    probe.sampled = true;
    probe.port_reads_per_line = timing.PortReadsPerLine();
    probe.fields = timing.fields;
    probe.gaps = timing.gaps;
  }
  if (!faults.empty()) probe.fault = faults.front();
  faults.clear();
  std::cout << (options.json ? ProbeJson(probe) : ProbeText(probe)) << std::flush;
  return probe.exit_code;
}

// For a program that ended on a printer port that is not fitted: how to fit it, or which
// fitted port to use instead.
std::string AbsentPortHint(unsigned index, const std::array<bool, kPrinterPorts>& fitted) {
  const std::string port = std::to_string(index + 1);
  std::string hint =
      "printer port " + port + " is not fitted; plug a device in with --lpt" + port + "=pattern";
  std::vector<std::string> others;
  for (unsigned i = 0; i < kPrinterPorts; ++i) {
    if (fitted[i]) others.push_back(std::to_string(i + 1));
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    hint += (i == 0 ? ", or use port " : i + 1 == others.size() ? " or " : ", ") + others[i];
  }
  return hint;
}

// Everything one run holds from its set-up to its report. It stays where it is made: the
// devices' fault lines are kept in `faults`.
struct Run {
  std::string name;
  std::string_view key_help;  // for --help and the window's title
  MachineOptions options;
  MachineConfig config;
  std::vector<std::string> faults;  // devices that failed during the run, said at its end
  std::mutex faults_mutex;
  // What the sampled ports measured (no samples when none is sampled).
  std::shared_ptr<devices::PortTiming> timing = std::make_shared<devices::PortTiming>();
  std::array<bool, kPrinterPorts> fitted{};
  std::unique_ptr<StreamRecordingFile> recording;
  // What the run gave.
  bool ended = false;  // the program ended, rather than the machine failing
  machine::MachineStats stats;
  RunFiles files;
  std::optional<unsigned> absent_port;
  std::chrono::steady_clock::time_point wall_start;
};

int Fail(const Run& run, const std::string& why) {
  std::cerr << run.name << ": " << Printable(why) << "\n";
  return 2;
}

// Reads the command line into `run.options`; an exit code when the run ends there (--help,
// --version, a bad option).
std::optional<int> ReadCommandLine(int argc, char** argv, Run& run) {
  auto parsed = ParseMachineOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    return Fail(run, *error + " (see " + run.name + " --help)");
  }
  run.options = std::get<MachineOptions>(std::move(parsed));
  if (run.options.help) {
    std::cout << MachineUsage(run.name, run.key_help);
    return 0;
  }
  if (run.options.version) {
    std::cout << run.name << " " << GRAB_VERSION << "\n";
    return 0;
  }
  for (const std::string& line : run.options.late_options) {
    std::cerr << run.name << ": " << Printable(line) << "\n";
  }
  return std::nullopt;
}

// The machine's settings from the options; the reason when the key script is bad.
std::optional<std::string> Configure(Run& run, FileDescription describe) {
  const MachineOptions& options = run.options;
  MachineConfig& config = run.config;
  config.program_name = run.name;
  config.program_args = options.program_args;
  config.paced = !options.unpaced;
  config.keep_earlier_files = options.backup == Backup::kNumbered;
  if (describe != nullptr) config.describe_file = describe;
  if (options.memory_kib) config.memory_limit = *options.memory_kib * 1024;
  auto keys = machine::ParseKeyScript(options.keys);
  if (auto* error = std::get_if<machine::KeyScriptError>(&keys)) return error->message;
  config.keys = std::get<machine::KeyScript>(std::move(keys));
  return std::nullopt;
}

// Whether ports on real time are read by a sampler: by default when paced.
bool Sampled(const MachineOptions& options) {
  const PortSampling unset = options.unpaced ? PortSampling::kDirect : PortSampling::kSampled;
  return options.port_sampling.value_or(unset) == PortSampling::kSampled;
}

// The device on each port, the port trace and the stream recording; the reason when one
// cannot be had.
std::optional<std::string> OpenDevices(Run& run) {
  // A break signal ends a wait on a stream that is slow to open, at once.
  devices::SetSourceStopCheck(machine::CtrlBreakRequested);
  devices::DeviceOptions device_options;
  device_options.paced = run.config.paced;
  // A sampled port's thread may say its line too.
  device_options.fault = [&run](const std::string& line) {
    const std::lock_guard lock(run.faults_mutex);
    run.faults.push_back(line);
  };
  device_options.port_read_ns = run.options.port_read_ns;
  device_options.sampled = Sampled(run.options);
  device_options.realtime = run.options.realtime;
  device_options.timing = run.timing;
  for (std::size_t i = 0; i < kPrinterPorts; ++i) {
    auto opened = devices::OpenDevice(run.options.ports[i], device_options);
    if (!opened.error.empty()) return "--lpt" + std::to_string(i + 1) + ": " + opened.error;
    run.fitted[i] = opened.device != nullptr;
    run.config.ports[i] = std::move(opened.device);
  }
  if (const auto& path = run.options.trace_path) {
    run.config.trace = std::make_unique<PortTrace>(*path, run.config.keep_earlier_files);
    if (!run.config.trace->ok()) {
      return "--trace-ports: cannot write " + *path + ": " + run.config.trace->error();
    }
  }
  // The status reads of the program's port, recorded; the file is made before the screen
  // changes, and finished once the machine has gone.
  if (const auto& path = run.options.record_stream) {
    std::string why;
    run.recording = StreamRecordingFile::Create(
        *path, run.options.record_stream_limit.value_or(devices::kDefaultRecordLimit),
        run.config.keep_earlier_files, why);
    if (!run.recording) return "--record-stream: " + why;
    auto& port = run.config.ports[digitiser::PortIndexOf(ProgramPortName(run.options))];
    if (port) {
      port = std::make_unique<devices::RecordingPort>(std::move(port), run.recording->recording());
    }
  }
  return std::nullopt;
}

// --realtime with ports read direct: the machine's own thread, which reads them, takes the
// priority for the run.
void TakeRealtimeDirect(Run& run) {
  const bool real_time_port =
      std::any_of(run.options.ports.begin(), run.options.ports.end(), devices::OnRealTime);
  if (!run.options.realtime || !real_time_port) return;
  if (Sampled(run.options)) return;  // the sampler takes it
  if (std::string why = devices::MakeThisThreadRealtime(); !why.empty()) {
    std::cerr << run.name << ": " << Printable(why) << "\n";
  }
}

// The lines of the devices that failed and of the stream recording, once the screen is
// back; gives `code`.
int Finish(Run& run, int code) {
  for (const std::string& line : run.faults) {
    std::cerr << run.name << ": " << Printable(line) << "\n";
  }
  if (run.recording) {
    bool failed = false;
    if (const std::string line = run.recording->Finish(failed); !line.empty()) {
      std::cerr << run.name << ": --record-stream: " << Printable(line) << "\n";
    }
    if (failed) code = kMachineFailureExitCode;
  }
  return code;
}

// A trace that could not be written ends the run with its one line.
int TraceFailed(Run& run, const PortTrace::WriteError& error) {
  return Finish(run, Fail(run, "--trace-ports=" + *run.options.trace_path + ": " + error.what()));
}

// --probe, with the failures of its trace and its stream recording.
int Probe(Run& run) {
  try {
    return Finish(run, RunProbe(std::move(run.config), run.options, run.faults, *run.timing));
  } catch (const PortTrace::WriteError& error) {
    return TraceFailed(run, error);
  } catch (const devices::StreamRecording::WriteError&) {
    return Finish(run, kMachineFailureExitCode);  // the recording's line says why
  }
}

// Runs the program on the machine with the front end the options ask for; its exit code.
// When the machine fails instead, says why and gives 2 (`run.ended` stays false).
int RunProgram(Run& run, ProgramEntry program) {
  MachineOptions& options = run.options;
  options.window.title = WindowTitle(run.name, run.key_help);
  options.window.program = run.name;
  auto alone = [&run] {
    if (run.options.keys.empty() && ::isatty(STDERR_FILENO)) {
      std::cerr << run.name << ": no display and no --keys, so no key can end it: it runs "
                << "until Ctrl+C\n";
    }
  };
  std::string error;
  run.config.front_end = OpenFrontEnd(options, alone, error);
  if (!error.empty()) return Fail(run, error);
  // A front end asked for that had not opened when the program ended still says why.
  pc::FrontEnd* const asked =
      options.display == Display::kWindow || options.display == Display::kTerminal
          ? run.config.front_end.get()
          : nullptr;
  run.wall_start = std::chrono::steady_clock::now();
  try {
    // The front end goes with the machine, so the terminal is back before anything prints.
    machine::EmulatedPc machine(std::move(run.config));
    const int code = machine.Run(program);
    if (asked != nullptr) asked->WaitReady();  // FrontEndFailed if it could not open
    run.stats = machine.Stats();
    run.files = FilesOf(machine);
    run.absent_port = machine.AbsentPortLookedUp();
    run.ended = true;
    return code;
  } catch (const PortTrace::WriteError& error) {
    return TraceFailed(run, error);
  } catch (const devices::StreamRecording::WriteError&) {
    return Finish(run, kMachineFailureExitCode);  // the recording's line says why
  } catch (const FrontEndFailed& failure) {
    return Finish(run, Fail(run, failure.what()));
  }
}

// What the run leaves on standard error after it: how to fit an absent port, the files it
// wrote (for the one at the keyboard) and lost (for anyone), gaps and --stats.
void Report(const Run& run, int code) {
  if (code == 1 && run.absent_port) {
    std::cerr << run.name << ": " << AbsentPortHint(*run.absent_port, run.fitted) << "\n";
  }
  ReportFiles(run.name, run.files);
  if (const std::int64_t gaps = run.timing->gaps; gaps > 0) {
    std::cerr << run.name << ": " << gaps << (gaps == 1 ? " field" : " fields")
              << " had a gap in the port's samples: try --realtime\n";
  }
  if (!run.options.stats) return;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.wall_start).count();
  std::fprintf(stderr,
               "%s: captures %llu, failed %llu, key tests %llu, machine time %.3f s, "
               "wall time %.3f s, cpu time %.3f s",
               run.name.c_str(), static_cast<unsigned long long>(run.stats.captures),
               static_cast<unsigned long long>(run.stats.failed_captures),
               static_cast<unsigned long long>(run.stats.key_tests),
               static_cast<double>(run.stats.machine_time) / pc::kTicksPerSecond, wall,
               CpuSeconds());
  // A sampled port's fields with a gap in its samples.
  if (run.timing->samples > 0) {
    std::fprintf(stderr, ", gaps %lld", static_cast<long long>(run.timing->gaps.load()));
  }
  std::fputc('\n', stderr);
}

}  // namespace

int MachineMain(int argc, char** argv, const char* program_name, ProgramEntry program,
                FileDescription describe, std::string_view key_help) {
  OpenMissingStandardDescriptors();  // before anything opens a file
  UseUtf8CharacterType();
  // From the start, so that a break signal during start-up ends the run with 255 too.
  SignalGuard signals;
  Run run;
  run.name = program_name;
  run.key_help = key_help;
  if (auto code = ReadCommandLine(argc, argv, run)) return *code;
  if (auto error = Configure(run, describe)) return Fail(run, *error);
  if (auto error = OpenDevices(run)) return Fail(run, *error);
  TakeRealtimeDirect(run);
  signals.MachineTakesBreaks();
  if (run.options.probe) return Probe(run);
  const int code = RunProgram(run, program);
  if (!run.ended) return code;  // the machine failed, and said so
  Report(run, code);
  return Finish(run, code);
}

}  // namespace app
