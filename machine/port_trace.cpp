#include "machine/port_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

PortTrace::PortTrace(const std::filesystem::path& path) {
  // Opened without waiting, so that a pipe with no reader fails at once instead of holding
  // the program before it starts.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "w");
  }
  if (file_ == nullptr) {
    error_ = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  // Captures make tens of thousands of accesses; a large buffer keeps tracing cheap.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

PortTrace::~PortTrace() {
  try {
    Flush();
  } catch (const WriteError&) {
    return;  // a destructor cannot report it: callers that need to know call Flush first
  }
  if (file_ != nullptr) std::fclose(file_);
}

void PortTrace::Check(int written) {
  if (written >= 0) return;
  const int error = errno;
  std::FILE* const failed = file_;
  file_ = nullptr;  // nothing more is written, not even by the destructor
  std::fclose(failed);
  throw WriteError(std::strerror(error));
}

void PortTrace::EndFold() {
  if (read_count_ == 0) return;
  const auto count = static_cast<unsigned long long>(read_count_);
  read_count_ = 0;
  Check(std::fprintf(file_, "in  %04X x%llu\n", read_port_, count));
}

void PortTrace::Flush() {
  if (file_ == nullptr) return;
  EndFold();
  Check(std::fflush(file_) == 0 ? 0 : -1);
}

void PortTrace::Out(std::uint16_t port, std::uint8_t value) {
  if (file_ == nullptr) return;
  EndFold();
  Check(std::fprintf(file_, "out %04X %02X\n", port, value));
}

void PortTrace::In(std::uint16_t port) {
  if (file_ == nullptr) return;
  if (port != read_port_) EndFold();
  read_port_ = port;
  ++read_count_;
}

void PortTrace::InBlock(std::uint16_t port, std::uint32_t count) {
  if (file_ == nullptr) return;
  EndFold();
  Check(std::fprintf(file_, "ins %04X %u\n", port, count));
}

}  // namespace pc
