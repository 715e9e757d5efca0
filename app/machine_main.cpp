#include "app/machine_main.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/machine_options.h"
#include "app/signal_guard.h"
#include "devices/device_table.h"
#include "frontends/terminal/terminal_front_end.h"
#include "frontends/window/window_front_end.h"
#include "machine/emulated_pc.h"
#include "machine/key_script.h"

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL uses, keeps memory it never frees, and libX11 loses a little when SDL
// sets a window title that is not ASCII; the programs' own leaks still count.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\n";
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

// The front end the options ask for; nullptr with `error` set when it cannot be had, and
// nullptr with no error for --display=none.
std::unique_ptr<FrontEnd> OpenFrontEnd(Display display, const WindowOptions& window_options,
                                       std::string& error) {
  switch (display) {
    case Display::kNone:
      return nullptr;
    case Display::kWindow: {
      auto window = OpenWindowFrontEnd(window_options, error);
      if (!window) error = "--display=window: " + error;
      return window;
    }
    case Display::kTerminal: {
      auto terminal = OpenTerminalFrontEnd(error);
      if (!terminal) error = "--display=terminal: " + error;
      return terminal;
    }
    case Display::kAuto:
      break;
  }
  if (WindowDisplayAvailable()) {
    std::string ignored;
    if (auto window = OpenWindowFrontEnd(window_options, ignored)) return window;
  }
  if (TerminalAvailable()) {
    std::string ignored;
    if (auto terminal = OpenTerminalFrontEnd(ignored)) return terminal;
  }
  return nullptr;
}

// Messages echo what was typed: control characters in it are shown escaped, so that a
// message stays one line and cannot drive the terminal.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      out.push_back(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

int MachineMain(int argc, char** argv, const char* program_name, ProgramEntry program) {
  // From the start, so that a signal during start-up still ends the run through its way out.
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
  if (options.memory_kib) config.memory_limit = *options.memory_kib * 1024;
  auto keys = ParseKeyScript(options.keys);
  if (auto* error = std::get_if<KeyScriptError>(&keys)) return fail(error->message);
  config.keys = std::get<KeyScript>(std::move(keys));

  for (int i = 0; i < kPrinterPorts; ++i) {
    auto opened = devices::OpenDevice(options.ports[static_cast<std::size_t>(i)], {config.paced});
    if (!opened.error.empty()) return fail("--lpt" + std::to_string(i + 1) + ": " + opened.error);
    config.ports[static_cast<std::size_t>(i)] = std::move(opened.device);
  }
  if (options.trace_path) {
    config.trace = std::make_unique<PortTrace>(*options.trace_path);
    if (!config.trace->ok()) {
      return fail("--trace-ports: cannot write " + *options.trace_path + ": " +
                  config.trace->error());
    }
  }
  std::string error;
  options.window.title = WindowTitle(name);
  config.front_end = OpenFrontEnd(options.display, options.window, error);
  if (!error.empty()) return fail(error);

  const auto wall_start = std::chrono::steady_clock::now();
  int code = 0;
  MachineStats stats;
  {
    // The front end goes with the machine, so the terminal is back before anything prints.
    EmulatedPc machine(std::move(config));
    code = machine.Run(program);
    stats = machine.Stats();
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
  return code;
}

}  // namespace pc
