// The DOS files of the emulated PC: the table of open files behind the programs' file
// variables, in the machine's work directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc_services.h"

namespace machine {

// A file that a program created in this run, as it stands at the end.
struct CreatedFile {
  std::string name;
  std::uintmax_t bytes = 0;
  std::string kept_as;  // where the earlier file of that name was kept; "" when none was
};

// A file that a program meant to create in this run and that is not there as it was meant.
struct LostFile {
  enum class Kind {
    kNotCreated,  // could not be created: `reason`
    kCutShort,    // `written` of the `meant` bytes are in it: `reason`
    kReplaced,    // created anew later in the run over this one of `written` bytes
    kNameTaken,   // its name holds another file now, or none
  };
  std::string name;
  Kind kind = Kind::kNotCreated;
  std::uintmax_t written = 0;
  std::uintmax_t meant = 0;
  std::string reason;
};

// Services' DOS file calls, as that interface describes them. The programs' files are
// regular files: a name that is a symlink, a FIFO, a device or a directory is a file that
// cannot be opened, and is never opened, followed or waited on.
class DosFiles {
 public:
  // Names are taken relative to `dir`. With `keep_earlier`, a file that a program creates
  // anew over one it did not create itself in this run first keeps the earlier one as
  // NAME.~N~. `message` takes the one-line reason when that cannot be done.
  DosFiles(std::filesystem::path dir, bool keep_earlier,
           std::function<void(const std::string&)> message);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  void Assign(pc::FileVar& file, std::string_view name);
  void Rewrite(pc::FileVar& file);
  void Reset(pc::FileVar& file);
  std::uint16_t BlockRead(pc::FileVar& file, std::uint8_t* buffer, std::uint16_t count);
  void BlockWrite(pc::FileVar& file, const std::uint8_t* buffer, std::uint16_t count);
  void Close(pc::FileVar& file);
  // Closes every file still open (at the end of a run, as DOS does).
  void CloseAll();

  // The files created in this run that are still there, in the order first created.
  std::vector<CreatedFile> Created() const;
  // The files of this run that were lost in all or in part, in the order they were made.
  std::vector<LostFile> Lost() const;

 private:
  struct OpenFile;
  // One Rewrite of a name: the file it made, or why it made none, and what became of it.
  struct Creation {
    enum class Fate {
      kMade,        // the file it made, which its name may still hold
      kNotCreated,  // no file was made: `reason`
      kReplaced,    // a later Rewrite of the name made a new file over it
      kTaken,       // its name came to hold another program's file
      kRemoved,     // its name was found empty later in the run
    };
    std::string name;
    Fate fate = Fate::kMade;
    std::string reason;
    dev_t device = 0;
    ino_t inode = 0;
    std::string kept_as;
    std::uintmax_t replaced_bytes = 0;
    std::uintmax_t meant = 0;    // the end of everything the program wrote to it
    std::uintmax_t written = 0;  // the end of what reached it
    int error = 0;               // errno of the first write that failed
  };

  OpenFile* OpenOf(const pc::FileVar& file);
  int TakeHandle(int fd, std::size_t creation);
  // The file the name holds now that this run made, as the last Rewrite of it made it.
  std::size_t LiveCreation(const std::string& name) const;
  void NotCreated(const std::string& name, std::string reason);
  void CloseHandle(pc::FileVar& file);
  // Moves the file `name` aside to the next free NAME.~N~; gives that name, or "" after
  // saying why it could not.
  std::string KeepEarlier(const std::string& name);

  std::filesystem::path dir_;
  bool keep_earlier_;
  std::function<void(const std::string&)> message_;
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<Creation> created_;  // every Rewrite of the run, in order
  // Names whose earlier file could not be kept: opened for reading only from then on, so
  // that nothing meant for the new file lands in the old one.
  std::set<std::string> read_only_;
};

// Move up to `count` bytes through short transfers and interruptions, except an
// interruption while a break request is pending: a read or write stuck on a slow file must
// let Ctrl+Break through. Give how many bytes moved before the end of the file, an error
// or the break.
std::uint16_t ReadBlockFrom(int fd, std::uint8_t* buffer, std::uint16_t count);
std::uint16_t WriteBlockTo(int fd, const std::uint8_t* buffer, std::uint16_t count);

}  // namespace machine
