// A build-time tool: writes the page's key sheet and key help (grab-keys.js) from the ones
// the programs use, so that the page types each key as the window does and names the same
// keys.   page_keys_generator OUT
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "grabtext/grabtext_program.h"
#include "grabvga/key_commands.h"
#include "pc/keyboard.h"

namespace {

// `text` as a JavaScript string literal.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Entry(std::string_view name, const pc::Key& key) {
  const int kind = key.kind == pc::Key::Kind::kChar       ? 0
                   : key.kind == pc::Key::Kind::kExtended ? 1
                                                          : 2;
  return "  " + Quoted(name) + ": [" + std::to_string(kind) + ", " + std::to_string(key.code) +
         "],\n";
}

std::string PageKeys() {
  std::string js =
      "// Made at build time by page_keys_generator from the keyboard sheet (pc/keyboard.h)\n"
      "// and the programs' key help: edit those, not this.\n"
      "\"use strict\";\n\n"
      "// Every key the PC reads, by its name in the key script: [kind, code], kind 0 a\n"
      "// character code, 1 an extended key's scan code, 2 Ctrl+Break.\n"
      "const PC_KEYS = {\n";
  for (const pc::NamedKey& named : pc::kNamedKeys) js += Entry(named.name, named.key);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    js += Entry(std::string("Ctrl+") + letter, pc::CtrlLetter(letter));
    js += Entry(std::string("Alt+") + letter, pc::AltLetter(letter));
  }
  js += "};\n\n// What each program's keys do.\nconst KEY_HELP = {\n";
  js += "  grabvga: " + Quoted(grabvga::kKeyHelp) + ",\n";
  js += "  grabtext: " + Quoted(grabtext::kKeyHelp) + ",\n";
  return js + "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_keys_generator OUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << PageKeys();
  out.close();
  if (!out) {
    std::cerr << "page_keys_generator: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
