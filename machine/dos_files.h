// The DOS files of the emulated PC: the table of open files behind the programs' file
// variables, in the machine's work directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/pc_services.h"

namespace pc {

// Services' DOS file calls, as that interface describes them.
class DosFiles {
 public:
  // Names are taken relative to `dir`.
  explicit DosFiles(std::filesystem::path dir);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  void Assign(FileVar& file, std::string_view name);
  void Rewrite(FileVar& file);
  void Reset(FileVar& file);
  std::uint16_t BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count);
  void BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count);
  void Close(FileVar& file);
  // Closes every file still open (at the end of a run, as DOS does).
  void CloseAll();

 private:
  struct OpenFile;

  OpenFile* OpenOf(const FileVar& file);
  int TakeHandle(int fd);
  void CloseHandle(FileVar& file);

  std::filesystem::path dir_;
  std::vector<std::unique_ptr<OpenFile>> files_;
};

}  // namespace pc
