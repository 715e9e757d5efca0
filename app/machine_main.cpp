#include "app/machine_main.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>

#include "app/machine_options.h"
#include "app/opening_front_end.h"
#include "app/port_probe.h"
#include "app/signal_guard.h"
#include "app/window_loader.h"
#include "devices/device_table.h"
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

namespace pc {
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
int RunProbe(MachineConfig config, const MachineOptions& options,
             std::vector<std::string>& faults) {
  EmulatedPc machine(std::move(config));
  PortProbe probe = ProbePort(machine, ProgramPortName(options));
  probe.device = options.ports[static_cast<std::size_t>(probe.port - 1)];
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

}  // namespace

int MachineMain(int argc, char** argv, const char* program_name, ProgramEntry program,
                FileDescription describe) {
  OpenMissingStandardDescriptors();  // before anything opens a file
  // From the start, so that a break signal during start-up ends the run with 255 too.
  SignalGuard signals;
  const std::string name = program_name;
  auto fail = [&](const std::string& why) {
    std::cerr << name << ": " << Printable(why) << "\n";
    return 2;
  };

  auto parsed = ParseMachineOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    return fail(*error + " (see " + name + " --help)");
  }
  MachineOptions& options = std::get<MachineOptions>(parsed);
  if (options.help) {
    std::cout << MachineUsage(name);
    return 0;
  }
  if (options.version) {
    std::cout << name << " " << GRAB_VERSION << "\n";
    return 0;
  }

  MachineConfig config;
  config.program_name = name;
  config.program_args = options.program_args;
  config.paced = !options.unpaced;
  config.keep_earlier_files = options.backup == Backup::kNumbered;
  if (describe != nullptr) config.describe_file = describe;
  if (options.memory_kib) config.memory_limit = *options.memory_kib * 1024;
  auto keys = ParseKeyScript(options.keys);
  if (auto* error = std::get_if<KeyScriptError>(&keys)) return fail(error->message);
  config.keys = std::get<KeyScript>(std::move(keys));

  // A break signal ends a wait on a stream that is slow to open, at once.
  devices::SetSourceStopCheck(CtrlBreakRequested);
  // Devices that fail during the run say so at its end, once the screen is back.
  std::vector<std::string> faults;
  const devices::DeviceOptions device_options{
      config.paced, [&faults](const std::string& line) { faults.push_back(line); }};
  std::array<bool, kPrinterPorts> fitted{};
  for (int i = 0; i < kPrinterPorts; ++i) {
    auto opened = devices::OpenDevice(options.ports[static_cast<std::size_t>(i)], device_options);
    if (!opened.error.empty()) return fail("--lpt" + std::to_string(i + 1) + ": " + opened.error);
    fitted[static_cast<std::size_t>(i)] = opened.device != nullptr;
    config.ports[static_cast<std::size_t>(i)] = std::move(opened.device);
  }
  if (options.trace_path) {
    config.trace = std::make_unique<PortTrace>(*options.trace_path);
    if (!config.trace->ok()) {
      return fail("--trace-ports: cannot write " + *options.trace_path + ": " +
                  config.trace->error());
    }
  }
  // The status reads of the program's port, recorded; the file is made before the screen
  // changes, and finished once the machine has gone.
  std::unique_ptr<devices::StreamRecording> recording;
  if (options.record_stream) {
    std::string why;
    recording = devices::StreamRecording::Create(
        *options.record_stream, options.record_stream_limit.value_or(devices::kDefaultRecordLimit),
        why);
    if (!recording) return fail("--record-stream: " + why);
    auto& port = config.ports[digitiser::PortIndexOf(ProgramPortName(options))];
    if (port) port = std::make_unique<devices::RecordingPort>(std::move(port), *recording);
  }
  auto finish = [&](int code) {
    for (const std::string& line : faults) std::cerr << name << ": " << Printable(line) << "\n";
    if (recording) {
      if (const std::string line = recording->Finish(); !line.empty()) {
        std::cerr << name << ": --record-stream: " << Printable(line) << "\n";
      }
    }
    return code;
  };
  signals.MachineTakesBreaks();
  if (options.probe) return finish(RunProbe(std::move(config), options, faults));
  std::string error;
  options.window.title = WindowTitle(name);
  options.window.program = name;
  auto alone = [&name, &options] {
    if (options.keys.empty() && ::isatty(STDERR_FILENO)) {
      std::cerr << name << ": no display and no --keys, so no key can end it: it runs until "
                << "Ctrl+C\n";
    }
  };
  config.front_end = OpenFrontEnd(options, alone, error);
  if (!error.empty()) return fail(error);
  // A front end asked for that had not opened when the program ended still says why.
  FrontEnd* const asked =
      options.display == Display::kWindow || options.display == Display::kTerminal
          ? config.front_end.get()
          : nullptr;

  const auto wall_start = std::chrono::steady_clock::now();
  int code = 0;
  MachineStats stats;
  std::vector<std::string> files;
  std::optional<unsigned> absent_port;
  try {
    // The front end goes with the machine, so the terminal is back before anything prints.
    EmulatedPc machine(std::move(config));
    code = machine.Run(program);
    if (asked != nullptr) asked->WaitReady();  // FrontEndFailed if it could not open
    stats = machine.Stats();
    files = machine.FileReport();
    absent_port = machine.AbsentPortLookedUp();
  } catch (const PortTrace::WriteError& error) {
    return finish(fail("--trace-ports=" + *options.trace_path + ": " + error.what()));
  } catch (const FrontEndFailed& failure) {
    return finish(fail(failure.what()));
  }
  if (code == 1 && absent_port)
    std::cerr << name << ": " << AbsentPortHint(*absent_port, fitted) << "\n";
  // For the one at the keyboard: what the run wrote, and what it kept rather than lost.
  if (::isatty(STDERR_FILENO)) {
    for (const std::string& line : files) std::cerr << name << ": " << Printable(line) << "\n";
  }
  if (options.stats) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::fprintf(stderr,
                 "%s: captures %llu, failed %llu, key tests %llu, machine time %.3f s, "
                 "wall time %.3f s, cpu time %.3f s\n",
                 name.c_str(), static_cast<unsigned long long>(stats.captures),
                 static_cast<unsigned long long>(stats.failed_captures),
                 static_cast<unsigned long long>(stats.key_tests),
                 static_cast<double>(stats.machine_time) / kTicksPerSecond, wall, CpuSeconds());
  }
  return finish(code);
}

}  // namespace pc
