// The port trace (--trace-ports=PATH): one line per access, in order, with
// consecutive reads of one port folded into one line:
//   out 037A 04
//   in  0379 x16999
//   ins 0379 20000
// It is written beside PATH and renamed into place when the run ends (a file
// from before the run kept as PATH.~N~), so a trace with a hole never stands
// at PATH.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "machine/save_file.h"

namespace machine {

class PortTrace {
 public:
  // A write of the trace failed (a full disk): it ends the run, since a trace with a hole
  // in it would mislead. what() is the reason, such as "No space left on device".
  struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Starts the trace for `path`; check ok() (and error()) before use. A path that is a
  // symlink, a device, a FIFO or a directory is refused. With `keep_earlier`, a file at
  // `path` is kept as PATH.~N~ when the trace takes its place.
  explicit PortTrace(const std::filesystem::path& path, bool keep_earlier = true);
  // Finishes the trace unless it failed (it cannot report: callers that need to know call
  // Finish first).
  ~PortTrace();
  PortTrace(const PortTrace&) = delete;
  PortTrace& operator=(const PortTrace&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }

  // Each may throw WriteError.
  void Out(std::uint16_t port, std::uint8_t value);
  void In(std::uint16_t port);
  void InBlock(std::uint16_t port, std::uint32_t count);
  // Writes out a pending folded line and whatever is buffered, and renames the trace into
  // place; may throw WriteError. Nothing is traced after it.
  void Finish();

 private:
  void EndFold();
  void Line(const char* format, unsigned port, unsigned long long value);
  void WriteOut();
  [[noreturn]] void Fail(const std::string& why);

  std::unique_ptr<ReplacingFile> file_;
  std::string error_;
  std::string buffer_;
  std::uint16_t read_port_ = 0;
  std::uint64_t read_count_ = 0;
};

}  // namespace machine
