// The port trace (--trace-ports=PATH): one line per access, in order, with
// consecutive reads of one port folded into one line:
//   out 037A 04
//   in  0379 x16999
//   ins 0379 20000
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace pc {

class PortTrace {
 public:
  // A write of the trace failed (a full disk, /dev/full): it ends the run, since a trace
  // with a hole in it would mislead. what() is the reason, such as "No space left on device".
  struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Opens `path` for writing; check ok() (and error()) before use.
  explicit PortTrace(const std::filesystem::path& path);
  ~PortTrace();
  PortTrace(const PortTrace&) = delete;
  PortTrace& operator=(const PortTrace&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

  // Each may throw WriteError.
  void Out(std::uint16_t port, std::uint8_t value);
  void In(std::uint16_t port);
  void InBlock(std::uint16_t port, std::uint32_t count);
  // Writes out a pending folded line and whatever is buffered; may throw WriteError.
  void Flush();

 private:
  void EndFold();
  void Check(int written);

  std::FILE* file_ = nullptr;
  std::string error_;
  std::uint16_t read_port_ = 0;
  std::uint64_t read_count_ = 0;
};

}  // namespace pc
