#include "devices/status_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "devices/pipe_writer.h"

namespace devices {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr const char* kDeviceNotAStream = "a device, not a recorded stream";

// "1 GiB", "64 MiB" or "4096 bytes".
std::string SizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20, kGiB = std::size_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

StatusStream::StatusStream(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {}

std::uint8_t StatusStream::Read(PortRegister reg, Ticks) {
  if (reg != PortRegister::kStatus) return latches_.Load(reg);
  const std::uint8_t value = bytes_[next_];
  next_ = next_ + 1 == bytes_.size() ? 0 : next_ + 1;
  return value;
}

void StatusStream::Write(PortRegister reg, std::uint8_t value, Ticks) {
  latches_.Store(reg, value);
}

void StatusStream::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) {
  if (count == 0) return;
  if (reg != PortRegister::kStatus) {
    std::memset(dest, Read(reg, start), count);
    return;
  }
  while (count > 0) {
    const std::size_t run = std::min(count, bytes_.size() - next_);
    std::memcpy(dest, bytes_.data() + next_, run);
    dest += run;
    count -= run;
    next_ += run;
    if (next_ == bytes_.size()) next_ = 0;
  }
}

std::unique_ptr<PortDevice> OpenStatusStream(const std::string& path, std::string& error,
                                             std::size_t limit) {
  const std::string name = "stream:" + path;
  // A device is never opened: /dev/zero would give a gigabyte of zeros, and opening a
  // serial line or a terminal changes it.
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && (S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode))) {
    error = name + ": " + kDeviceNotAStream;
    return nullptr;
  }
  const PipeProbe pipe(path.c_str());
  if (pipe.HasNoWriter()) {
    error = name + ": " + kPipeWithNoWriter;
    return nullptr;
  }
  // A pipe is read through the probe's read end; a file is opened without waiting too.
  // Reads then wait as usual, for a pipe until its writer is done.
  const int fd = pipe.Fd() >= 0
                     ? ::dup(pipe.Fd())
                     : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::unique_ptr<std::FILE, FileCloser> file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (fd >= 0 && !file) ::close(fd);
  if (!file) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string too_large = name + ": the file is larger than " + SizeText(limit);
  struct stat info {};
  const bool regular = ::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
  if (!regular && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {  // swapped in meanwhile
    error = name + ": " + kDeviceNotAStream;
    return nullptr;
  }
  if (regular && static_cast<std::uint64_t>(info.st_size) > limit) {
    error = too_large;
    return nullptr;
  }
  // Read one byte past the limit to tell a stream of exactly the limit from a larger one.
  std::vector<std::uint8_t> bytes;
  try {
    // A file's size is known: one allocation, and reads that end at its end.
    if (regular) bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // A pipe's stream grows in steps of at most kGrowthStep, and never past the limit's
    // one byte more, rather than doubling: a stream near the limit would take twice it.
    constexpr std::size_t kGrowthStep = std::size_t{128} << 20;
    while (bytes.size() <= limit) {
      const std::size_t had = bytes.size();
      std::size_t want = std::min(kChunk, limit + 1 - had);
      if (regular && bytes.capacity() > had) want = std::min(want, bytes.capacity() - had);
      if (had + want > bytes.capacity()) {
        const std::size_t step = std::clamp(bytes.capacity(), kChunk, kGrowthStep);
        bytes.reserve(std::min(limit + 1, std::max(had + want, bytes.capacity() + step)));
      }
      bytes.resize(had + want);
      const std::size_t got = std::fread(bytes.data() + had, 1, want, file.get());
      bytes.resize(had + got);
      if (got < want) break;
    }
  } catch (const std::bad_alloc&) {
    error = name + ": out of memory";
    return nullptr;
  }
  if (std::ferror(file.get())) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  if (bytes.size() > limit) {
    error = too_large;
    return nullptr;
  }
  if (bytes.empty()) {
    error = name + ": the file is empty";
    return nullptr;
  }
  // A pipe's chunks may leave much room unused; a file's one spare byte stays.
  if (bytes.capacity() - bytes.size() > bytes.size() / 8) bytes.shrink_to_fit();
  return std::make_unique<StatusStream>(name, std::move(bytes));
}

}  // namespace devices
