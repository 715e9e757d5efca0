#include "machine/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace machine {
namespace {

namespace fs = std::filesystem;

// Empty when `path` is absent or a regular file; else why it may not be written over.
std::string RefusalOf(const fs::path& path, struct stat& status, bool& exists) {
  exists = ::lstat(path.c_str(), &status) == 0;
  if (!exists) return errno == ENOENT ? std::string() : std::strerror(errno);
  return S_ISREG(status.st_mode) ? std::string() : "not a regular file";
}

// Creates a file of this process's own beside `path`; -1 with errno when it cannot.
int CreateBeside(const fs::path& path, fs::path& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryBeside(path, counter++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAllTo(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// rename() that never replaces `to`; false with errno (EEXIST when `to` is there).
// Async-signal-safe where the kernel has renameat2.
bool RenameNoReplace(const char* from, const char* to) {
#if !defined(__EMSCRIPTEN__)  // its file systems have no renameat2, and only one user
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system that cannot promise it: look first.
  struct stat status {};
  if (::lstat(to, &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

// The highest N of the NAME.~N~ in `path`'s directory; 0 when there is none.
unsigned long HighestBackup(const fs::path& path) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const std::string name = path.filename().string();
  unsigned long highest = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    highest = std::max(highest, BackupNumber(entry.path().filename().string(), name));
  }
  return highest;
}

std::string BackupName(const fs::path& path, unsigned long n) {
  return path.filename().string() + ".~" + std::to_string(n) + "~";
}

// What a forced exit renames into place, in plain memory that a signal handler may read.
struct ForcedExitSlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> armed{false};
  char temporary[PATH_MAX] = {};
  char path[PATH_MAX] = {};
  char backup[PATH_MAX] = {};  // "" when the earlier file is not to be kept
};
static_assert(std::atomic<bool>::is_always_lock_free);
ForcedExitSlot g_slots[4];

bool CopyInto(char (&to)[PATH_MAX], const std::string& from) {
  if (from.size() >= PATH_MAX) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// A slot for these names, or -1 when none is free or a name is too long.
int Arm(const fs::path& temporary, const fs::path& path, const std::string& backup) {
  for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
    ForcedExitSlot& slot = g_slots[i];
    bool free = false;
    if (!slot.taken.compare_exchange_strong(free, true)) continue;
    if (!CopyInto(slot.temporary, temporary.string()) || !CopyInto(slot.path, path.string()) ||
        !CopyInto(slot.backup, backup)) {
      slot.taken = false;
      return -1;
    }
    slot.armed = true;
    return i;
  }
  return -1;
}

void Disarm(int slot) {
  if (slot < 0) return;
  g_slots[slot].armed = false;
  g_slots[slot].taken = false;
}

}  // namespace

unsigned long BackupNumber(const std::string& entry, const std::string& name) {
  const std::string prefix = name + ".~";
  if (entry.size() <= prefix.size() + 1 || !entry.starts_with(prefix) || !entry.ends_with('~')) {
    return 0;
  }
  const std::string digits = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return digits.size() > 9 ? 0 : std::stoul(digits);
}

std::string KeepEarlier(const fs::path& path, std::string& error) {
  const unsigned long highest = HighestBackup(path);
  std::string kept_as;
  for (unsigned long n = highest + 1; n <= highest + 100; ++n) {
    kept_as = BackupName(path, n);
    const fs::path backup = path.parent_path() / kept_as;
    if (RenameNoReplace(path.c_str(), backup.c_str())) return kept_as;
    if (errno != EEXIST) break;
  }
  error = "cannot keep the earlier one as " + kept_as + ": " + std::strerror(errno);
  return "";
}

fs::path TemporaryBeside(const fs::path& path, unsigned n) {
  constexpr std::size_t kNameMax = 255;  // NAME_MAX of Linux's file systems
  const fs::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const std::string name = path.filename().string();
  const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp";
  std::size_t room = std::min(name.size(), kNameMax - 1 - suffix.size());  // less the dot
  // Cut at a character's start, so that the name stays readable UTF-8.
  while (room > 0 && room < name.size() &&
         (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) {
    --room;
  }
  return dir / ("." + name.substr(0, room) + suffix);
}

std::unique_ptr<ReplacingFile> ReplacingFile::Create(const fs::path& path, bool keep_earlier,
                                                     std::string& error, bool on_forced_exit) {
  struct stat status {};
  bool exists = false;
  error = RefusalOf(path, status, exists);
  if (!error.empty()) return nullptr;
  fs::path temporary;
  const int fd = CreateBeside(path, temporary);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // A file written over keeps its permissions; a new one has the umask's.
  if (exists && ::fchmod(fd, status.st_mode & 07777) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return nullptr;
  }
  const bool keep = keep_earlier && exists;
  const int slot =
      !on_forced_exit
          ? -1
          : Arm(temporary, path,
                keep ? (path.parent_path() / BackupName(path, HighestBackup(path) + 1)).string()
                     : std::string());
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(path, temporary, fd, keep_earlier, slot));
}

ReplacingFile::ReplacingFile(fs::path path, fs::path temporary, int fd, bool keep_earlier, int slot)
    : path_(std::move(path)),
      temporary_(std::move(temporary)),
      fd_(fd),
      keep_earlier_(keep_earlier),
      slot_(slot) {}

ReplacingFile::~ReplacingFile() {
  Commit();
}

void ReplacingFile::MarkDone() {
  Disarm(slot_);
  slot_ = -1;
  done_ = true;
}

std::string ReplacingFile::Commit(const std::function<void()>& before_look) {
  if (done_) return "";
  MarkDone();
  std::string refusal;
  if (::close(std::exchange(fd_, -1)) != 0) refusal = std::strerror(errno);
  if (before_look) before_look();
  struct stat status {};
  bool exists = false;
  // Looked at again just before the rename, which would replace a device or a link made
  // there meanwhile as surely as a file.
  if (refusal.empty()) refusal = RefusalOf(path_, status, exists);
  if (refusal.empty() && exists && keep_earlier_) KeepEarlier(path_, refusal);
  if (refusal.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    refusal = std::strerror(errno);
  }
  if (!refusal.empty()) ::unlink(temporary_.c_str());
  return refusal;
}

void ReplacingFile::Discard() {
  if (done_) return;
  MarkDone();
  ::close(std::exchange(fd_, -1));
  ::unlink(temporary_.c_str());
}

void CommitReplacingFilesBeforeExit() {
  for (ForcedExitSlot& slot : g_slots) {
    if (!slot.armed.exchange(false)) continue;
    // Not over an earlier file that could not be kept: the temporary then stays beside it.
    if (slot.backup[0] != '\0' && !RenameNoReplace(slot.path, slot.backup) && errno != ENOENT) {
      continue;
    }
    ::rename(slot.temporary, slot.path);
  }
}

std::string ScriptSaves::Save(const fs::path& path, std::span<const std::uint8_t> bytes,
                              const std::function<void()>& before_rename) {
  struct stat status {};
  bool exists = false;
  std::string refusal = RefusalOf(path, status, exists);
  if (!refusal.empty()) return refusal;
  const bool keep = keep_earlier_ && exists && !saved_.contains({status.st_dev, status.st_ino});
  // Never renamed in by a forced exit: a save is whole or is not made.
  std::unique_ptr<ReplacingFile> file = ReplacingFile::Create(path, keep, refusal, false);
  if (!file) return refusal;
  struct stat made {};
  if (!WriteAllTo(file->fd(), bytes) || ::fstat(file->fd(), &made) != 0) {
    refusal = std::strerror(errno);
    file->Discard();
    return refusal;
  }
  refusal = file->Commit(before_rename);
  if (refusal.empty()) saved_.insert({made.st_dev, made.st_ino});
  return refusal;
}

}  // namespace machine
