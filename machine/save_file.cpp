#include "machine/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {

// Empty when `path` is absent or a regular file; else why it may not be saved over.
std::string RefusalOf(const std::filesystem::path& path, struct stat& status, bool& exists) {
  exists = ::lstat(path.c_str(), &status) == 0;
  if (!exists) return errno == ENOENT ? std::string() : std::strerror(errno);
  return S_ISREG(status.st_mode) ? std::string() : "not a regular file";
}

// Creates a file of this process's own beside `path`; -1 with errno when it cannot.
int CreateBeside(const std::filesystem::path& path, std::filesystem::path& temporary) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = dir / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter++) + ".tmp");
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

}  // namespace

std::string SaveWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      const std::function<void()>& before_rename) {
  struct stat status {};
  bool exists = false;
  std::string refusal = RefusalOf(path, status, exists);
  if (!refusal.empty()) return refusal;
  std::filesystem::path temporary;
  const int fd = CreateBeside(path, temporary);
  if (fd < 0) return std::strerror(errno);
  // A file saved over keeps its permissions; a new one has the umask's.
  bool ok = (!exists || ::fchmod(fd, status.st_mode & 07777) == 0) && WriteAllTo(fd, bytes);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) {
    if (before_rename) before_rename();
    // Looked at again just before the rename, which would replace a device or a link made
    // there meanwhile as surely as a file.
    refusal = RefusalOf(path, status, exists);
    if (refusal.empty() && ::rename(temporary.c_str(), path.c_str()) == 0) return "";
    if (refusal.empty()) refusal = std::strerror(errno);
  } else {
    refusal = std::strerror(error);
  }
  ::unlink(temporary.c_str());
  return refusal;
}

}  // namespace pc
