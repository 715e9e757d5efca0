#include "grabmovie/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace grabmovie {
namespace fs = std::filesystem;

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string SystemError(int code) {
  return std::strerror(code);
}

std::optional<OpenedFile> OpenForReading(const std::string& path, std::string& error) {
  // Non-blocking, so that a FIFO is refused rather than waited on.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = SystemError(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = SystemError(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::optional<OpenedFile> OpenMovieInput(const std::string& path, std::string& error) {
  if (path != "-") return OpenForReading(path, error);
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    error = "standard input: " + SystemError(errno);
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) {
    UniqueFd fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!fd) {
      error = SystemError(errno);
      return std::nullopt;
    }
    return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
  }
  if (::isatty(STDIN_FILENO)) {
    error = "standard input is a terminal: give a movie there (< QUIB0.MOV) or name the file";
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  const char* tmp = std::getenv("TMPDIR");
  UniqueFd copy(::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!copy) {
    error = "cannot keep standard input in a temporary file: " + SystemError(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0) {
      error = errno == EINTR ? "interrupted" : "standard input: " + SystemError(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    if (::write(copy.get(), buffer.data(), static_cast<std::size_t>(n)) != n) {
      error = "cannot keep standard input in a temporary file: " + SystemError(errno);
      return std::nullopt;
    }
    size += static_cast<std::uint64_t>(n);
  }
  return OpenedFile{std::move(copy), size};
}

Writers OpenForWritingElsewhere(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return Writers::kNone;
  }
  return errno == EAGAIN ? Writers::kWriting : Writers::kCannotTell;
}

long long ReadAt(int fd, std::uint8_t* buffer, std::size_t count, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

fs::path NextBackupName(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".~";
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  unsigned long long highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with("~") || name.size() < prefix.size() + 2)
      continue;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size() - 1;
    if (last - first > 9) continue;  // no backup of ours, as grabvga counts them
    unsigned long long n = 0;
    const auto [end, err] = std::from_chars(first, last, n);
    if (err == std::errc() && end == last && n > highest) highest = n;
  }
  return fs::path(path.string() + ".~" + std::to_string(highest + 1) + "~");
}

unsigned NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

namespace {

// rename() that never replaces `to`; false with errno (EEXIST when `to` is there).
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot promise it: look first.
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The backup of `target` under the next free number: a hard link, which keeps the target in
// place until the rename replaces it in one step, or where links are not to be had the
// target moved aside. Neither replaces a file: a name taken meanwhile moves on to the next.
bool KeepBackup(const fs::path& target, fs::path& name, bool& moved_away, std::string& error) {
  name = NextBackupName(target);
  for (int tries = 0; tries < 1000; ++tries) {
    if (::link(target.c_str(), name.c_str()) == 0) return true;
    if (errno != EEXIST) {
      if (RenameNoReplace(target, name)) {
        moved_away = true;
        return true;
      }
      if (errno != EEXIST) break;
    }
    const std::string text = name.string();
    const std::size_t tilde = text.rfind(".~");
    const unsigned long long n = std::stoull(text.substr(tilde + 2));
    name = fs::path(text.substr(0, tilde) + ".~" + std::to_string(n + 1) + "~");
  }
  error = "cannot keep " + target.string() + " as " + name.string() + ": " + SystemError(errno);
  return false;
}

}  // namespace

bool CommitOver(const fs::path& ready, const fs::path& target, Backup backup,
                std::optional<fs::path>& kept, std::string& error) {
  kept.reset();
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  bool moved_away = false;
  if (exists && backup == Backup::kNumbered) {
    fs::path name;
    if (!KeepBackup(target, name, moved_away, error)) return false;
    kept = name;
  }
  if (::rename(ready.c_str(), target.c_str()) != 0) {
    error = "cannot write " + target.string() + ": " + SystemError(errno);
    if (kept) {
      if (moved_away) {
        ::rename(kept->c_str(), target.c_str());
      } else {
        ::unlink(kept->c_str());
      }
      kept.reset();
    }
    return false;
  }
  return true;
}

std::string TemporaryNameBeside(const fs::path& target) {
  constexpr std::string_view kSuffix = ".grabmovie-XXXXXX";
  constexpr std::size_t kNameMax = 255;  // NAME_MAX of Linux's file systems
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();
  const std::size_t room = kNameMax - 1 - kSuffix.size();  // less the leading dot
  return (dir / ("." + name.substr(0, room) + std::string(kSuffix))).string();
}

std::optional<WorkDir> WorkDir::Create(const fs::path& target, std::string& error) {
  const std::string name = TemporaryNameBeside(target);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    error = "cannot write " + target.string() + ": " + SystemError(errno);
    return std::nullopt;
  }
  return WorkDir(buffer.data());
}

WorkDir::~WorkDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::optional<PendingFile> PendingFile::Create(const fs::path& target, std::string& error) {
  const std::string name = TemporaryNameBeside(target);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  if (!fd) {
    error = "cannot write " + target.string() + ": " + SystemError(errno);
    return std::nullopt;
  }
  return PendingFile(target, fs::path(buffer.data()), std::move(fd));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      committed_(other.committed_) {
  other.committed_ = true;  // the moved-from owner has nothing to remove
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    if (!committed_) ::unlink(path_.c_str());
    target_ = std::move(other.target_);
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    committed_ = other.committed_;
    other.committed_ = true;
  }
  return *this;
}

PendingFile::~PendingFile() {
  if (!committed_) ::unlink(path_.c_str());
}

bool PendingFile::Commit(Backup backup, unsigned mode, std::optional<fs::path>& kept,
                         std::string& error) {
  if (::fchmod(fd_.get(), mode) != 0 || ::close(fd_.release()) != 0) {
    error = "cannot write " + target_.string() + ": " + SystemError(errno);
    return false;
  }
  if (!CommitOver(path_, target_, backup, kept, error)) return false;
  committed_ = true;
  return true;
}

}  // namespace grabmovie
