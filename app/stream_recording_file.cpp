#include "app/stream_recording_file.h"

namespace app {

std::unique_ptr<StreamRecordingFile> StreamRecordingFile::Create(const std::string& path,
                                                                 std::uint64_t limit,
                                                                 bool keep_earlier,
                                                                 std::string& error) {
  std::string why;
  auto file = machine::ReplacingFile::Create(path, keep_earlier, why);
  if (!file) {
    error = path + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<StreamRecordingFile>(
      new StreamRecordingFile(path, std::move(file), limit));
}

std::string StreamRecordingFile::Finish(bool& failed) {
  failed = false;
  if (!file_) return "";
  std::string line = recording_.Finish();
  if (recording_.failed()) {
    file_->Discard();
    failed = true;
  } else if (const std::string refusal = file_->Commit(); !refusal.empty()) {
    line = path_ + ": " + refusal;
    failed = true;
  }
  file_.reset();
  return line;
}

}  // namespace app
