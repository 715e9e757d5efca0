// --record-stream: every status read of a run, one byte each, written to a file
// that `stream:` replays. The recording is buffered and written out when its
// buffer fills and when it is finished; it stops at a limit so that a long run
// cannot fill the disk. Its file is its owner's (app/stream_recording_file.h
// writes it beside the path and renames it in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/port_device.h"

namespace devices {

inline constexpr std::uint64_t kDefaultRecordLimit = std::uint64_t{1} << 30;

class StreamRecording {
 public:
  // Records into the open file `fd`, which it never closes, named `name` in its lines. At
  // most `limit` bytes are recorded.
  StreamRecording(std::string name, int fd, std::uint64_t limit);
  StreamRecording(const StreamRecording&) = delete;
  StreamRecording& operator=(const StreamRecording&) = delete;

  // A write of the recording failed (a full disk): it ends the run, as a trace's does;
  // Finish then gives the line that says why.
  struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Records `count` status bytes, up to the limit; throws WriteError when a write fails.
  void Append(const std::uint8_t* bytes, std::size_t count);
  // Writes out what is buffered; nothing is recorded after it. Gives the one line to report,
  // or "" when every byte was recorded: the limit was reached, or a write failed.
  std::string Finish();
  // A write failed: the file does not hold the whole recording.
  bool failed() const { return write_error_ != 0; }

 private:
  void WriteOut();

  std::string path_;
  int fd_;
  std::uint64_t limit_;
  std::uint64_t recorded_ = 0;  // bytes taken, buffered or written
  std::vector<std::uint8_t> buffer_;
  bool stopped_ = false;  // the limit was reached
  int write_error_ = 0;   // errno of the first write that failed
};

// A port whose status reads, single or in blocks, go to `recording` as well as to the
// program. Everything else passes through to `inner` unchanged.
class RecordingPort final : public PortDevice {
 public:
  RecordingPort(std::unique_ptr<PortDevice> inner, StreamRecording& recording)
      : inner_(std::move(inner)), recording_(recording) {}

  std::string Name() const override { return inner_->Name(); }
  std::uint8_t Read(PortRegister reg, Ticks now) override;
  void Write(PortRegister reg, std::uint8_t value, Ticks now) override {
    inner_->Write(reg, value, now);
  }
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override;

 private:
  std::unique_ptr<PortDevice> inner_;
  StreamRecording& recording_;
};

}  // namespace devices
