#include "grabmovie/existing_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "grabmovie/file_ops.h"

namespace grabmovie {
namespace fs = std::filesystem;

std::optional<fs::path> FollowOwnLinks(const fs::path& path, bool& dangling, std::string& error) {
  dangling = false;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) {
    if (errno != ENOENT) {
      error = SystemError(errno);
      return std::nullopt;
    }
    dangling = true;
    return path;
  }
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) {
    error = ec.message();
    return std::nullopt;
  }
  // Each link of the chain, up to the file.
  fs::path at = path;
  for (int hops = 0; ::lstat(at.c_str(), &link) == 0 && S_ISLNK(link.st_mode); ++hops) {
    if (link.st_uid != file.st_uid || hops > 40) {
      error =
          "is a symbolic link whose owner does not own the file it names; not followed "
          "(name the file itself)";
      return std::nullopt;
    }
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) {
      error = ec.message();
      return std::nullopt;
    }
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return target;
}

std::optional<FileId> IdOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<ExistingOut> JudgeOut(const fs::path& out, const std::optional<FileId>& input,
                                    std::string& error) {
  bool dangling = false;
  const std::optional<fs::path> file = FollowOwnLinks(out, dangling, error);
  if (!file) return std::nullopt;
  struct stat st {};
  if (dangling || ::stat(file->c_str(), &st) != 0) {
    if (dangling || errno == ENOENT) return ExistingOut{};
    error = SystemError(errno);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = std::string("is ") +
            (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
             : S_ISFIFO(st.st_mode)                     ? "a FIFO"
             : S_ISSOCK(st.st_mode)                     ? "a socket"
                                                        : "something") +
            ", not a regular file; not replaced";
    return std::nullopt;
  }
  if (input && *input == FileId{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)}) {
    error = "is the input itself; not replaced (name another file)";
    return std::nullopt;
  }
  return ExistingOut{true, *file};
}

}  // namespace grabmovie
