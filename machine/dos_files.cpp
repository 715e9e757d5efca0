#include "machine/dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace pc {
namespace {

int OpenIn(const std::filesystem::path& dir, const std::string& name, int flags) {
  if (name.empty()) return -1;
  return ::open((dir / name).c_str(), flags | O_CLOEXEC, 0666);
}

// Moves up to `count` bytes with read() or write(), through interruptions and short
// transfers; gives how many moved before the end of the file or an error.
template <typename Buffer, typename Transfer>
std::uint16_t TransferAll(int fd, Buffer buffer, std::uint16_t count, Transfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::uint16_t>(done);
}

}  // namespace

struct DosFiles::OpenFile {
  int fd = -1;
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

DosFiles::DosFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}

DosFiles::~DosFiles() = default;

DosFiles::OpenFile* DosFiles::OpenOf(const FileVar& file) {
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= files_.size()) return nullptr;
  return files_[static_cast<std::size_t>(file.handle)].get();
}

void DosFiles::CloseHandle(FileVar& file) {
  if (OpenOf(file) != nullptr) files_[static_cast<std::size_t>(file.handle)].reset();
  file.handle = -1;
}

int DosFiles::TakeHandle(int fd) {
  // A free slot first: a player reopening its movie every pass must not grow the table.
  auto free = std::find(files_.begin(), files_.end(), nullptr);
  if (free == files_.end()) free = files_.insert(free, nullptr);
  *free = std::make_unique<OpenFile>(fd);
  return static_cast<int>(free - files_.begin());
}

void DosFiles::Assign(FileVar& file, std::string_view name) {
  file.name = std::string(name);
}

void DosFiles::Rewrite(FileVar& file) {
  CloseHandle(file);
  const int fd = OpenIn(dir_, file.name, O_RDWR | O_CREAT | O_TRUNC);
  if (fd >= 0) file.handle = TakeHandle(fd);
}

void DosFiles::Reset(FileVar& file) {
  CloseHandle(file);
  int fd = OpenIn(dir_, file.name, O_RDWR);
  // A file we may not write can still be read: its writes then fail silently.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = OpenIn(dir_, file.name, O_RDONLY);
  }
  if (fd >= 0) file.handle = TakeHandle(fd);
}

std::uint16_t DosFiles::BlockRead(FileVar& file, std::uint8_t* buffer, std::uint16_t count) {
  OpenFile* open = OpenOf(file);
  return open == nullptr ? 0 : TransferAll(open->fd, buffer, count, ::read);
}

void DosFiles::BlockWrite(FileVar& file, const std::uint8_t* buffer, std::uint16_t count) {
  if (OpenFile* open = OpenOf(file)) TransferAll(open->fd, buffer, count, ::write);
}

void DosFiles::Close(FileVar& file) {
  CloseHandle(file);
}

void DosFiles::CloseAll() {
  files_.clear();
}

}  // namespace pc
