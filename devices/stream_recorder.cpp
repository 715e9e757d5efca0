#include "devices/stream_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devices {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

StreamRecording::StreamRecording(std::string name, int fd, std::uint64_t limit)
    : path_(std::move(name)), fd_(fd), limit_(limit) {
  buffer_.reserve(kBufferBytes);
}

void StreamRecording::Append(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0 || stopped_ || write_error_ != 0) return;
  const std::uint64_t room = limit_ - recorded_;
  if (count >= room) {
    stopped_ = count > room;
    count = static_cast<std::size_t>(room);
  }
  recorded_ += count;
  while (count > 0) {
    const std::size_t take = std::min(count, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (buffer_.size() == kBufferBytes) {
      WriteOut();
      if (write_error_ != 0) throw WriteError(std::strerror(write_error_));
    }
  }
}

void StreamRecording::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size() && write_error_ == 0) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote >= 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (errno != EINTR) {
      write_error_ = errno;
    }
  }
  buffer_.clear();
}

std::string StreamRecording::Finish() {
  if (fd_ < 0) return "";
  WriteOut();
  fd_ = -1;
  if (write_error_ != 0) return path_ + ": " + std::strerror(write_error_);
  if (stopped_) {
    return path_ + ": recording stopped at " + std::to_string(limit_) +
           " bytes (--record-stream-limit)";
  }
  return "";
}

std::uint8_t RecordingPort::Read(PortRegister reg, Ticks now) {
  const std::uint8_t value = inner_->Read(reg, now);
  if (reg == PortRegister::kStatus) recording_.Append(&value, 1);
  return value;
}

void RecordingPort::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count,
                              Ticks start) {
  inner_->ReadBlock(reg, dest, count, start);
  if (reg == PortRegister::kStatus) recording_.Append(dest, count);
}

}  // namespace devices
