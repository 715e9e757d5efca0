#include "tests/support/program_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <variant>

#include "devices/device_table.h"
#include "machine/console_text.h"

namespace test_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("grab-program-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

machine::KeyScript Keys(const std::string& script) {
  auto parsed = machine::ParseKeyScript(script);
  if (auto* error = std::get_if<machine::KeyScriptError>(&parsed)) {
    ADD_FAILURE() << "bad key script '" << script << "': " << error->message;
    return {};
  }
  return std::get<machine::KeyScript>(parsed);
}

std::unique_ptr<devices::PortDevice> Device(const std::string& device) {
  devices::OpenedDevice opened = devices::OpenDevice(device, {.paced = false});
  EXPECT_EQ(opened.error, "") << "device '" << device << "'";
  return std::move(opened.device);
}

machine::MachineConfig RunConfig(ProgramRun run, const fs::path& work_dir, std::ostream* messages) {
  machine::MachineConfig config;
  config.program_name = "test";
  for (std::size_t i = 0; i < run.ports.size(); ++i) config.ports[i] = std::move(run.ports[i]);
  config.program_args = std::move(run.args);
  config.paced = false;
  config.work_dir = work_dir;
  config.keys = Keys(run.keys);
  config.stop_after_idle_key_tests = run.stop_after_idle_key_tests;
  config.initial_mode = run.initial_mode;
  config.memory_limit = run.memory_limit;
  config.messages = messages;
  return config;
}

ProgramRunner::ProgramRunner(ProgramRun run, const std::function<void(pc::Services&)>& program) {
  auto prepare = std::move(run.prepare);
  machine_ =
      std::make_unique<machine::EmulatedPc>(RunConfig(std::move(run), dir_.path(), &messages_));
  if (prepare) prepare(*machine_, dir_.path());
  exit_code_ = machine_->Run(program);
}

std::optional<std::vector<std::uint8_t>> ProgramRunner::File(const std::string& name) const {
  std::ifstream in(dir_.path() / name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ProgramRunner::ConsoleRow(int row) const {
  const std::vector<std::string> lines = machine_->ConsoleLines();
  return row >= 1 && static_cast<std::size_t>(row) <= lines.size() ? lines[row - 1] : "";
}

}  // namespace test_support
