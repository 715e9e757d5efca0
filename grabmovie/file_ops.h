// The file handling of grabmovie: opening a movie for reading (refusing what is
// not a regular file), and replacing a file safely: the new contents are made in
// a temporary file beside it and renamed over it, the old file kept as the next
// numbered backup FILE.~N~ (as GNU cp --backup=numbered names them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace grabmovie {

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A regular file opened for reading, with its size.
struct OpenedFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens `path` for reading; nullopt with `error` set (the system's words, or "is a
// directory", "not a regular file") when it cannot be read as a file.
std::optional<OpenedFile> OpenForReading(const std::string& path, std::string& error);

// A movie to read: `path`, or standard input for "-" (a file as it is; a pipe copied into
// a nameless temporary file first, so that it can be read anywhere; a terminal refused).
// A signal that interrupts the copy ends it with `error` "interrupted".
std::optional<OpenedFile> OpenMovieInput(const std::string& path, std::string& error);

// Whether another open file, in this process or another, may write the file that `fd`
// (opened for reading only) reads: a recording still going on. Asked through a read lease,
// which Linux refuses while the file is open for writing.
enum class Writers {
  kNone,        // no other open file writes it
  kWriting,     // one does
  kCannotTell,  // a lease cannot tell: a file of another owner, a file system without leases
};
Writers OpenForWritingElsewhere(int fd);
// What follows a file's name in the note for Writers::kCannotTell.
inline constexpr std::string_view kWritersUnknown =
    ": cannot tell whether it is open for writing (a file of another owner, or a file system "
    "without leases); going on";

// Reads up to `count` bytes at `offset`; gives the bytes read, or -1 on a read error.
long long ReadAt(int fd, std::uint8_t* buffer, std::size_t count, std::uint64_t offset);

enum class Backup { kNumbered, kNone };

// The next free numbered backup name of `path`: path + ".~N~", N one more than the highest
// such backup in its directory (1 when there is none). N is 1 to 9 digits: a name of more
// is no backup of ours (grabvga counts them the same way).
std::filesystem::path NextBackupName(const std::filesystem::path& path);

// A template for mkstemp or mkdtemp beside `target`: ".NAME.grabmovie-XXXXXX" in its
// directory, NAME cut short so that the whole fits a file name's 255 bytes.
std::string TemporaryNameBeside(const std::filesystem::path& target);

// A new file in `target`'s directory, to be filled and then committed over `target`.
// Removed with its owner unless committed.
class PendingFile {
 public:
  // nullopt with `error` set when the directory cannot take a new file.
  static std::optional<PendingFile> Create(const std::filesystem::path& target, std::string& error);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Closes the file, gives it `mode` and renames it to the target, keeping an existing
  // target as its backup. On failure the target is as it was. Gives the backup's name, if
  // one was made.
  bool Commit(Backup backup, unsigned mode, std::optional<std::filesystem::path>& kept,
              std::string& error);

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path path, UniqueFd fd)
      : target_(std::move(target)), path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path target_;
  std::filesystem::path path_;
  UniqueFd fd_;
  bool committed_ = false;
};

// A new folder beside `target` (named as TemporaryNameBeside), removed with everything in
// it: a command's work that is moved in only once whole.
class WorkDir {
 public:
  // nullopt with `error` set when `target`'s directory cannot take one.
  static std::optional<WorkDir> Create(const std::filesystem::path& target, std::string& error);
  WorkDir(WorkDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  WorkDir& operator=(WorkDir&&) = delete;
  ~WorkDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Renames `ready` (a file in `target`'s file system) to `target`, keeping an existing
// target as its backup, which never replaces a file (a number taken meanwhile: the next
// one). On failure the target is as it was.
bool CommitOver(const std::filesystem::path& ready, const std::filesystem::path& target,
                Backup backup, std::optional<std::filesystem::path>& kept, std::string& error);

// The mode a new file gets: 0666 less the umask.
unsigned NewFileMode();

// The system's words for errno `code`.
std::string SystemError(int code);

}  // namespace grabmovie
