/*
 * Turns port accesses into text lines, gathered in a buffer that is written to the file when full.
 * Reads are only counted until another port or another kind of access ends the run, so each entry
 * point closes the fold before it adds a line. After Finish or a failed write file_ is null, and
 * later calls do nothing.
 */
#include "machine/port_trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace machine {
namespace {

// Captures make tens of thousands of accesses; a large buffer keeps tracing cheap.
constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

PortTrace::PortTrace(const std::filesystem::path& path, bool keep_earlier) {
  file_ = ReplacingFile::Create(path, keep_earlier, error_);
  // Line writes out at 65536 bytes, so at most 65535 plus one line of under 48 is held, and the
  // buffer need not grow.
  buffer_.reserve(kBufferBytes + 64);
}

PortTrace::~PortTrace() {
  try {
    Finish();
  } catch (const WriteError&) {
    // A destructor cannot report it; the trace is gone and PATH is as it was.
  }
}

void PortTrace::Fail(const std::string& why) {
  buffer_.clear();
  if (file_) file_->Discard();
  file_.reset();  // nothing more is written, not even by the destructor
  throw WriteError(why);
}

void PortTrace::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(file_->fd(), buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n == 0 ? std::strerror(EIO) : std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void PortTrace::Line(const char* format, unsigned port, unsigned long long value) {
  char line[48];
  const int n = std::snprintf(line, sizeof line, format, port, value);
  // The longest line, a fold with a 20-digit count, has 31 characters, so n is never more than the
  // array holds.
  buffer_.append(line, static_cast<std::size_t>(n));
  if (buffer_.size() >= kBufferBytes) WriteOut();
}

void PortTrace::EndFold() {
  if (read_count_ == 0) return;
  const auto count = static_cast<unsigned long long>(read_count_);
  read_count_ = 0;
  Line("in  %04X x%llu\n", read_port_, count);
}

void PortTrace::Finish() {
  if (!file_) return;
  EndFold();
  WriteOut();
  const std::string refusal = file_->Commit();
  // Reset before the throw, so that the destructor's Finish finds nothing to do.
  file_.reset();
  if (!refusal.empty()) throw WriteError(refusal);
}

void PortTrace::Out(std::uint16_t port, std::uint8_t value) {
  if (!file_) return;
  EndFold();
  Line("out %04X %02llX\n", port, value);
}

void PortTrace::In(std::uint16_t port) {
  if (!file_) return;
  // Three reads of 0379 and then one of 0378 write "in  0379 x3" here and start a new count at 1.
  if (port != read_port_) EndFold();
  read_port_ = port;
  ++read_count_;
}

void PortTrace::InBlock(std::uint16_t port, std::uint32_t count) {
  if (!file_) return;
  EndFold();
  Line("ins %04X %llu\n", port, count);
}

}  // namespace machine
