#include "grabmovie/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

bool OpenForWritingElsewhere(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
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

bool CommitOver(const fs::path& ready, const fs::path& target, Backup backup,
                std::optional<fs::path>& kept, std::string& error) {
  kept.reset();
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  bool moved_away = false;
  if (exists && backup == Backup::kNumbered) {
    const fs::path name = NextBackupName(target);
    // A hard link keeps the target in place until the rename replaces it in one step;
    // where links are not to be had, the target is moved aside first.
    if (::link(target.c_str(), name.c_str()) != 0) {
      if (::rename(target.c_str(), name.c_str()) != 0) {
        error =
            "cannot keep " + target.string() + " as " + name.string() + ": " + SystemError(errno);
        return false;
      }
      moved_away = true;
    }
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
