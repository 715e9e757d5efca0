// Writing the host files that the machine writes for itself (the key script's shot:, dump:
// and text:, the port trace, the recorded stream): whole or not at all, never through or
// over anything that is not a regular file, and keeping a file from before the run as
// NAME.~N~ (as `cp --backup=numbered` names them) unless told not to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace machine {

// N of "NAME.~N~", or 0 when `entry` is no numbered backup of `name` (numbers of more than
// 9 digits are not counted, so that the next one never wraps).
unsigned long BackupNumber(const std::string& entry, const std::string& name);

// Keeps the regular file `path` as the next free NAME.~N~ in its directory, numbered after
// the highest there: a hard link where it can (the file stays at `path` until it is
// replaced), else a rename; never over a file. Gives the backup's file name, or "" with
// `error` (the system's reason) when it cannot.
std::string KeepEarlier(const std::filesystem::path& path, std::string& error);

// The name of a temporary file of this process beside `path`: ".NAME.PID.N.tmp", NAME cut
// short so that the whole fits a file name's 255 bytes.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path, unsigned n);

// A file written beside `path` under a temporary name and renamed into place when done, so
// that `path` holds either what was there before or the whole of it. A path that is a
// symlink, a device, a FIFO or a directory is refused, and so never followed, opened or
// waited on.
class ReplacingFile {
 public:
  // nullptr with the reason in `error` when `path` is no regular file or the temporary
  // cannot be made. With `keep_earlier`, the file at `path` is kept as NAME.~N~ when this
  // one takes its place. With `on_forced_exit`, a forced exit renames it in as it is.
  static std::unique_ptr<ReplacingFile> Create(const std::filesystem::path& path, bool keep_earlier,
                                               std::string& error, bool on_forced_exit = true);
  // Commits, if neither Commit nor Discard was called.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int fd() const { return fd_; }
  // Closes the file and renames it to `path`, first keeping the file there when asked.
  // Gives "" or the reason; then the temporary is gone and `path` is as it was.
  // `before_look`, when given, is called once the file is closed, just before `path` is
  // looked at again and the file renamed there: a test's way in between the two.
  std::string Commit(const std::function<void()>& before_look = {});
  // Closes and removes the temporary; `path` stays as it was.
  void Discard();

 private:
  ReplacingFile(std::filesystem::path path, std::filesystem::path temporary, int fd,
                bool keep_earlier, int slot);
  // Takes the file out of what a forced exit renames in; nothing more is done with it.
  void MarkDone();

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  int fd_;
  bool keep_earlier_;
  int slot_;  // in the table that CommitReplacingFilesBeforeExit reads; -1 for none
  bool done_ = false;
};

// For a process about to end on a signal: renames every ReplacingFile not yet committed into
// place with what has reached it, keeping the earlier file as it would have. Async-signal-safe.
void CommitReplacingFilesBeforeExit();

// The key script's saves of one run. A file saved over that is from before the run (not one
// of this run's own saves) is kept as NAME.~N~ first, unless `keep_earlier` is false.
class ScriptSaves {
 public:
  explicit ScriptSaves(bool keep_earlier) : keep_earlier_(keep_earlier) {}

  // Writes `bytes` to a temporary file beside `path` and renames it into place once whole,
  // so that a failed save leaves whatever was at `path` as it was and removes only its own
  // temporary file. Gives "" on success, else the reason.
  // `before_rename` is passed to ReplacingFile::Commit.
  std::string Save(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   const std::function<void()>& before_rename = {});

 private:
  bool keep_earlier_;
  std::set<std::pair<dev_t, ino_t>> saved_;  // the files this run's saves made
};

}  // namespace machine
