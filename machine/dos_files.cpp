#include "machine/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/break_request.h"
#include "machine/save_file.h"

namespace machine {

using pc::FileVar;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNoCreation = static_cast<std::size_t>(-1);

// Whether `status` is of the file (`device`, `inode`).
bool Holds(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

// Opens `path` only when it is the regular file `seen` (from lstat), or, with O_CREAT, a new
// one. O_NOFOLLOW refuses a link put there meanwhile and O_NONBLOCK keeps the open of a
// FIFO from waiting; the fstat refuses anything else. -1 with errno when it cannot.
int OpenRegular(const fs::path& path, int flags, const struct stat* seen) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      (seen != nullptr && (opened.st_dev != seen->st_dev || opened.st_ino != seen->st_ino))) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// lstat of a name: 1 for a regular file, 0 for nothing there, -1 for anything else (errno
// set when the name cannot be looked at, 0 when it is no regular file).
int LookAt(const fs::path& path, struct stat& status) {
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISREG(status.st_mode)) return 1;
  errno = 0;
  return -1;
}

template <typename Buffer, typename Transfer>
std::uint16_t TransferAll(int fd, Buffer buffer, std::uint16_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR && !CtrlBreakRequested()) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::uint16_t>(done);
}

}  // namespace

std::uint16_t ReadBlockFrom(int fd, std::uint8_t* buffer, std::uint16_t count) {
  return TransferAll(fd, buffer, count, ::read);
}

std::uint16_t WriteBlockTo(int fd, const std::uint8_t* buffer, std::uint16_t count) {
  return TransferAll(fd, buffer, count, ::write);
}

struct DosFiles::OpenFile {
  int fd = -1;
  std::size_t creation = kNoCreation;  // the Rewrite whose file this is, if this run's own
  std::uintmax_t position = 0;         // where the next transfer goes, had every write taken
  // A write failed: nothing more is written, so that what reached the file stays the start
  // of what the program meant for it.
  bool failed = false;
  OpenFile(int descriptor, std::size_t made) : fd(descriptor), creation(made) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

DosFiles::DosFiles(fs::path dir, bool keep_earlier, std::function<void(const std::string&)> message)
    : dir_(std::move(dir)), keep_earlier_(keep_earlier), message_(std::move(message)) {}

DosFiles::~DosFiles() = default;

DosFiles::OpenFile* DosFiles::OpenOf(const FileVar& file) {
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(file.handle)].get();
}

void DosFiles::CloseHandle(FileVar& file) {
  if (OpenOf(file) != nullptr) files_[static_cast<std::size_t>(file.handle)].reset();
  file.handle = -1;
}

int DosFiles::TakeHandle(int fd, std::size_t creation) {
  // A free slot first: a player reopening its movie every pass must not grow the table.
  auto free = std::find(files_.begin(), files_.end(), nullptr);
  if (free == files_.end()) free = files_.insert(free, nullptr);
  *free = std::make_unique<OpenFile>(fd, creation);
  return static_cast<int>(free - files_.begin());
}

std::size_t DosFiles::LiveCreation(const std::string& name) const {
  for (std::size_t i = created_.size(); i-- > 0;) {
    if (created_[i].name == name && created_[i].fate == Creation::Fate::kMade) return i;
  }
  return kNoCreation;
}

void DosFiles::NotCreated(const std::string& name, std::string reason) {
  Creation failed;
  failed.name = name;
  failed.fate = Creation::Fate::kNotCreated;
  failed.reason = std::move(reason);
  created_.push_back(std::move(failed));
}

void DosFiles::Assign(FileVar& file, std::string_view name) {
  file.name = std::string(name);
}

std::string DosFiles::KeepEarlier(const std::string& name) {
  std::string error;
  const std::string kept_as = machine::KeepEarlier(dir_ / name, error);
  if (kept_as.empty()) message_(name + ": not replaced: " + error);
  return kept_as;
}

void DosFiles::Rewrite(FileVar& file) {
  CloseHandle(file);
  if (file.name.empty()) return;
  const fs::path path = dir_ / file.name;
  struct stat seen {};
  const int there = LookAt(path, seen);
  if (there < 0) {
    NotCreated(file.name, errno != 0 ? std::strerror(errno) : "not a regular file");
    return;
  }
  const std::size_t live = LiveCreation(file.name);
  const bool ours =
      there == 1 && live != kNoCreation && Holds(seen, created_[live].device, created_[live].inode);
  const bool in_place = there == 1 && (ours || !keep_earlier_);
  std::string kept_as;
  int fd = -1;
  if (in_place) {
    fd = OpenRegular(path, O_RDWR, &seen);
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      errno = error;
    }
  } else {
    if (there == 1) {
      kept_as = KeepEarlier(file.name);
      if (kept_as.empty()) {
        read_only_.insert(file.name);  // said already, at once
        return;
      }
    }
    fd = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, nullptr);
  }
  if (fd < 0) {
    NotCreated(file.name, std::strerror(errno));
    return;
  }
  read_only_.erase(file.name);
  Creation made;
  made.name = file.name;
  made.kept_as = kept_as;
  struct stat status {};
  ::fstat(fd, &status);
  made.device = status.st_dev;
  made.inode = status.st_ino;
  if (live != kNoCreation) {
    // The file this run made earlier under the name: replaced now, or already gone.
    Creation& earlier = created_[live];
    if (ours) {
      earlier.fate = Creation::Fate::kReplaced;
      earlier.replaced_bytes = static_cast<std::uintmax_t>(seen.st_size);
      made.kept_as = earlier.kept_as;
    } else {
      earlier.fate = there == 1 ? Creation::Fate::kTaken : Creation::Fate::kRemoved;
    }
  }
  created_.push_back(std::move(made));
  file.handle = TakeHandle(fd, created_.size() - 1);
}

void DosFiles::Reset(FileVar& file) {
  CloseHandle(file);
  if (file.name.empty()) return;
  const fs::path path = dir_ / file.name;
  struct stat seen {};
  if (LookAt(path, seen) != 1) return;
  const std::size_t live = LiveCreation(file.name);
  const bool ours = live != kNoCreation && Holds(seen, created_[live].device, created_[live].inode);
  // A name this run created that now holds another program's file is only read: what the
  // program means for its own file must not land in that one.
  const bool taken = live != kNoCreation && !ours;
  int fd = -1;
  if (!read_only_.contains(file.name) && !taken) {
    fd = OpenRegular(path, O_RDWR, &seen);
    // A file we may not write can still be read: its writes then fail silently.
    if (fd < 0 && errno != EACCES && errno != EROFS && errno != EPERM) return;
  }
  if (fd < 0) fd = OpenRegular(path, O_RDONLY, &seen);
  if (fd >= 0) file.handle = TakeHandle(fd, ours ? live : kNoCreation);
}

std::uint16_t DosFiles::BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count) {
  OpenFile* open = OpenOf(file);
  if (open == nullptr) return 0;
  const std::uint16_t read = ReadBlockFrom(open->fd, buffer, count);
  open->position += read;
  return read;
}

void DosFiles::BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count) {
  OpenFile* open = OpenOf(file);
  if (open == nullptr) return;
  Creation* made = open->creation == kNoCreation ? nullptr : &created_[open->creation];
  const std::uintmax_t at = open->position;
  open->position += count;
  if (made != nullptr) made->meant = std::max(made->meant, open->position);
  if (open->failed) return;
  errno = 0;
  const std::uint16_t moved = WriteBlockTo(open->fd, buffer, count);
  if (made != nullptr) made->written = std::max(made->written, at + moved);
  if (moved < count) {
    open->failed = true;
    if (made != nullptr && made->error == 0) made->error = errno != 0 ? errno : EIO;
  }
}

void DosFiles::Close(FileVar& file) {
  CloseHandle(file);
}

void DosFiles::CloseAll() {
  files_.clear();
}

std::vector<CreatedFile> DosFiles::Created() const {
  std::vector<CreatedFile> created;
  std::set<std::string> named;
  for (const Creation& first : created_) {
    if (!named.insert(first.name).second) continue;  // in the order of a name's first creation
    const std::size_t live = LiveCreation(first.name);
    if (live == kNoCreation) continue;
    const Creation& c = created_[live];
    struct stat now {};
    if (::lstat((dir_ / c.name).c_str(), &now) != 0 || !Holds(now, c.device, c.inode)) continue;
    created.push_back({c.name, static_cast<std::uintmax_t>(now.st_size), c.kept_as});
  }
  return created;
}

std::vector<LostFile> DosFiles::Lost() const {
  using Fate = Creation::Fate;
  std::vector<LostFile> lost;
  for (const Creation& c : created_) {
    Fate fate = c.fate;
    if (fate == Fate::kMade) {
      struct stat now {};
      if (::lstat((dir_ / c.name).c_str(), &now) != 0) {
        fate = Fate::kRemoved;
      } else if (!Holds(now, c.device, c.inode)) {
        fate = Fate::kTaken;
      }
    }
    switch (fate) {
      case Fate::kNotCreated:
        lost.push_back({c.name, LostFile::Kind::kNotCreated, 0, 0, c.reason});
        break;
      case Fate::kReplaced:
        lost.push_back({c.name, LostFile::Kind::kReplaced, c.replaced_bytes, c.replaced_bytes, ""});
        break;
      case Fate::kTaken:
        lost.push_back({c.name, LostFile::Kind::kNameTaken, c.written, c.meant, ""});
        break;
      case Fate::kMade:
        if (c.error != 0) {
          lost.push_back(
              {c.name, LostFile::Kind::kCutShort, c.written, c.meant, std::strerror(c.error)});
        }
        break;
      case Fate::kRemoved:  // whoever removed it knows
        break;
    }
  }
  return lost;
}

}  // namespace machine
