#include "tests/support/reliability_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace test_support {

std::unique_ptr<ScopedTmpfs> ScopedTmpfs::Mount(const std::filesystem::path& at, std::size_t bytes,
                                                bool read_only, std::string& error) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  const unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
  if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    error = "cannot mount a tmpfs on " + at.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ScopedTmpfs>(new ScopedTmpfs(at));
}

std::unique_ptr<ScopedTmpfs> ScopedTmpfs::BindFile(const std::filesystem::path& from,
                                                   const std::filesystem::path& at,
                                                   std::string& error) {
  if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error = "cannot bind " + from.string() + " on " + at.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ScopedTmpfs>(new ScopedTmpfs(at));
}

ScopedTmpfs::~ScopedTmpfs() {
  ::umount2(path_.c_str(), MNT_DETACH);
}

bool RemountReadOnly(const std::filesystem::path& at, std::string& error) {
  if (::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
    error = "cannot remount " + at.string() + " read-only: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace test_support
