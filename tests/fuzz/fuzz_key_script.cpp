// Fuzz target: the key script on any text. A script that parses must read
// back the same when its tokens are written out again by name, and must run
// on an emulated PC under a small program of key tests, key reads and delays
// (its saves to files left out, as the fuzzer would write them anywhere):
// the run ends normally or on Ctrl+Break, and the clock stays in range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "machine/emulated_pc.h"
#include "machine/key_script.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kProgramSteps = 200;

bool SavesAFile(const machine::KeyToken& token) {
  using Kind = machine::KeyToken::Kind;
  return token.kind == Kind::kShot || token.kind == Kind::kDump || token.kind == Kind::kText;
}

void RunScript(machine::KeyScript script) {
  std::erase_if(script, SavesAFile);
  machine::MachineConfig config;
  config.paced = false;
  config.keys = std::move(script);
  std::ostringstream messages;
  config.messages = &messages;
  machine::EmulatedPc machine(std::move(config));
  const int code = machine.Run([](pc::Services& pc) {
    for (int step = 0; step < kProgramSteps; ++step) {
      if (pc.KeyPressed() && pc.ReadKey() == 0) pc.ReadKey();
      pc.Delay(static_cast<std::uint16_t>(step % 3));
    }
  });
  Check(code == 0 || code == 255);
  Check(machine.Now() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto parsed = machine::ParseKeyScript(script);
  if (const auto* error = std::get_if<machine::KeyScriptError>(&parsed)) {
    Check(!error->message.empty());
    Check(error->message.find('\n') == std::string::npos);  // one line for standard error
    return 0;
  }
  const machine::KeyScript& tokens = std::get<machine::KeyScript>(parsed);
  std::string written;
  for (const machine::KeyToken& token : tokens) {
    const std::string name = machine::KeyTokenName(token);
    Check(!name.empty());
    written += name + " ";
  }
  const auto again = machine::ParseKeyScript(written);
  Check(std::holds_alternative<machine::KeyScript>(again));
  Check(std::get<machine::KeyScript>(again) == tokens);
  RunScript(tokens);
  return 0;
}
