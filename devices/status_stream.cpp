#include "devices/status_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "devices/pipe_writer.h"

namespace devices {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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

std::unique_ptr<PortDevice> OpenStatusStream(const std::string& path, std::string& error) {
  const std::string name = "stream:" + path;
  const PipeProbe pipe(path.c_str());
  if (pipe.HasNoWriter()) {
    error = name + ": " + kPipeWithNoWriter;
    return nullptr;
  }
  // A pipe is read through the probe's read end; a file is opened without waiting too.
  // Reads then wait as usual, for a pipe until its writer is done.
  const int fd =
      pipe.Fd() >= 0 ? ::dup(pipe.Fd()) : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::unique_ptr<std::FILE, FileCloser> file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (fd >= 0 && !file) ::close(fd);
  if (!file) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  // Read one byte past the limit to tell a file of exactly the limit from a larger one.
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  while (bytes.size() <= kMaxStreamBytes) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kChunk);
    const std::size_t got = std::fread(bytes.data() + had, 1, kChunk, file.get());
    bytes.resize(had + got);
    if (got < kChunk) break;
  }
  if (std::ferror(file.get())) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  if (bytes.size() > kMaxStreamBytes) {
    error = name + ": the file is larger than 64 MiB";
    return nullptr;
  }
  if (bytes.empty()) {
    error = name + ": the file is empty";
    return nullptr;
  }
  bytes.shrink_to_fit();
  return std::make_unique<StatusStream>(name, std::move(bytes));
}

}  // namespace devices
