// A named pipe (FIFO) that nobody has open for writing would hold open() for ever, or read
// as empty: the devices that read files refuse one at once, with a line that says so.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace devices {

inline constexpr const char* kPipeWithNoWriter = "a pipe with nobody writing to it";

// Opens `path` for reading without waiting when it is a FIFO, and learns whether anyone is
// writing to it. A device reads the pipe through this read end (Fd) rather than open the
// path again: a writer that was waiting for a reader goes on as soon as this opens, and may
// be done before a second open, which would then wait for another.
class PipeProbe {
 public:
  PipeProbe() = default;
  explicit PipeProbe(const char* path) {
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~PipeProbe() {
    if (fd_ >= 0) ::close(fd_);
  }
  PipeProbe(PipeProbe&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PipeProbe& operator=(PipeProbe other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  // The read end, which does not wait (reads give EAGAIN until bytes come); -1 when `path`
  // is not a FIFO.
  int Fd() const { return fd_; }

  // A FIFO with no writer and nothing in it. Learnt without taking a byte: tee() copies
  // what a pipe holds, and gives 0 only when it is empty with nobody at the other end.
  bool HasNoWriter() const {
#if defined(__EMSCRIPTEN__)
    return false;  // the web build's files have no FIFOs to ask
#else
    int scratch[2];
    if (fd_ < 0 || ::pipe2(scratch, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    const bool none = ::tee(fd_, scratch[1], 1, SPLICE_F_NONBLOCK) == 0;
    ::close(scratch[0]);
    ::close(scratch[1]);
    return none;
#endif
  }

 private:
  int fd_ = -1;
};

}  // namespace devices
