// Fuzz target: the key script parser on any text. A script that parses must
// read back the same when its tokens are written out again by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/key_script.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const auto parsed = pc::ParseKeyScript(script);
  if (const auto* error = std::get_if<pc::KeyScriptError>(&parsed)) {
    Check(!error->message.empty());
    Check(error->message.find('\n') == std::string::npos);  // one line for standard error
    return 0;
  }
  const pc::KeyScript& tokens = std::get<pc::KeyScript>(parsed);
  std::string written;
  for (const pc::KeyToken& token : tokens) {
    const std::string name = pc::KeyTokenName(token);
    Check(!name.empty());
    written += name + " ";
  }
  const auto again = pc::ParseKeyScript(written);
  Check(std::holds_alternative<pc::KeyScript>(again));
  Check(std::get<pc::KeyScript>(again) == tokens);
  return 0;
}
