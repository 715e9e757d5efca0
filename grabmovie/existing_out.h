// What is already at a name grabmovie is to write: followed through symbolic links only
// where the link's owner owns the file, and judged before anything replaces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace grabmovie {

// The file that `path` names through symbolic links, followed only where each link has the
// owner of the file it leads to (as the kernel's protected-symlinks rule has it for links
// in shared folders): a link planted by another user is not followed. `path` itself when it
// is no link; nullopt with `error` set for a link of another owner or a loop.
// `dangling` is set when the last link leads nowhere (and that path is given).
std::optional<std::filesystem::path> FollowOwnLinks(const std::filesystem::path& path,
                                                    bool& dangling, std::string& error);

// A file's identity: its device and inode.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};
std::optional<FileId> IdOf(int fd);

// What is at an OUT to be replaced by a new file: nothing (or a link that leads nowhere,
// which is kept as the backup), or a regular file (through links of its owner, as
// FollowOwnLinks). Anything else, and the file `input` (the command's own input), is
// refused: nullopt with `error` set to the one-line reason.
struct ExistingOut {
  bool exists = false;
  std::filesystem::path file;  // the regular file it names
};
std::optional<ExistingOut> JudgeOut(const std::filesystem::path& out,
                                    const std::optional<FileId>& input, std::string& error);

}  // namespace grabmovie
