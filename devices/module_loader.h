// The programs' FFmpeg code lives in modules loaded on first use. They are found relative to
// the running executable, so that an installed tree works wherever it is moved: first in
// the installed module folder (../lib/<multiarch>/grabvga from bin/), then beside the
// executable (the build tree; its test and benchmark folders link the modules in).
#pragma once

#include <cstdint>
#include <string>

namespace devices {

// dlopen's handle to the module file `name` (RTLD_NODELETE: the libraries it pulls in stay
// mapped after a close); nullptr with `error` set to one phrase when it cannot be loaded.
void* LoadModule(const char* name, std::string& error);

// What the entry function `entry` of module file `name` gives (extern "C" const T* entry()),
// the module loaded and never closed; nullptr with `error` set when it cannot be had.
const void* LoadModuleEntry(const char* name, const char* entry, std::string& error);

// Every module's table begins, in every version, with the number of the interface it was
// built with (`std::uint32_t version`, the table type's kVersion), bumped whenever the table or
// a type that crosses it changes: a module built from other sources would pass types this
// program does not know.
//
// The line that refuses module file `name`, whose table is version `found`, for a program
// that needs version `expected`.
std::string VersionMismatch(const char* name, std::uint32_t found, std::uint32_t expected);

// `table` (from module file `name`) when it is of the version this program was built with;
// otherwise nullptr, with `error` set to VersionMismatch's line.
template <typename Table>
const Table* CheckedTable(const Table* table, const char* name, std::string& error) {
  if (table == nullptr || table->version == Table::kVersion) return table;
  error = VersionMismatch(name, table->version, Table::kVersion);
  return nullptr;
}

// LoadModuleEntry's table of type `Table`, of this program's version, loaded the first time
// it is asked for (from any thread) and kept, as is why it could not be had.
template <typename Table>
const Table* ModuleTable(const char* name, const char* entry, std::string& error) {
  static std::string load_error;
  static const Table* const table = CheckedTable(
      static_cast<const Table*>(LoadModuleEntry(name, entry, load_error)), name, load_error);
  if (table == nullptr) error = load_error;
  return table;
}

}  // namespace devices
