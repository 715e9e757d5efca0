// A small tmpfs mounted over a test's directory for as long as the object
// lives: a full disk of a chosen size, or a read-only directory; or one of its
// files bound over a file elsewhere. Needs the
// right to mount (root here); tests skip when it is missing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace test_support {

class ScopedTmpfs {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole pages by the kernel) on the existing
  // directory `at`, read-only when asked. nullptr and the reason in `error` when it cannot.
  static std::unique_ptr<ScopedTmpfs> Mount(const std::filesystem::path& at, std::size_t bytes,
                                            bool read_only, std::string& error);
  // Binds the existing file `from` over the existing file `at` (a file of a small disk
  // seen under a name in an ordinary directory). nullptr and the reason when it cannot.
  static std::unique_ptr<ScopedTmpfs> BindFile(const std::filesystem::path& from,
                                               const std::filesystem::path& at, std::string& error);
  // Unmounts (lazily, so that a file still open cannot keep it).
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScopedTmpfs(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Makes the tmpfs mounted at `at` read-only; false and the reason in `error` when it cannot.
bool RemountReadOnly(const std::filesystem::path& at, std::string& error);

}  // namespace test_support
