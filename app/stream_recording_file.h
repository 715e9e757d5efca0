// --record-stream's file: the recording is written beside PATH and renamed into place when
// the run ends (a forced exit included), the file there before kept as PATH.~N~ unless
// --backup=none. A PATH that is a symlink, a device, a FIFO or a directory is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/stream_recorder.h"
#include "machine/save_file.h"

namespace app {

class StreamRecordingFile {
 public:
  // nullptr and a one-line `error` ("PATH: reason") when PATH cannot be written.
  static std::unique_ptr<StreamRecordingFile> Create(const std::string& path, std::uint64_t limit,
                                                     bool keep_earlier, std::string& error);

  devices::StreamRecording& recording() { return recording_; }
  // Writes out the recording and renames it in; after a failed write it is left out and
  // PATH stays as it was. Gives the line to report, or "" when none; `failed` says the run
  // must end with exit code 2.
  std::string Finish(bool& failed);

 private:
  StreamRecordingFile(std::string path, std::unique_ptr<machine::ReplacingFile> file,
                      std::uint64_t limit)
      : path_(std::move(path)), file_(std::move(file)), recording_(path_, file_->fd(), limit) {}

  std::string path_;
  std::unique_ptr<machine::ReplacingFile> file_;
  devices::StreamRecording recording_;
};

}  // namespace app
