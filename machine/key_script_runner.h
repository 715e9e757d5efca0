// Runs the key script (--keys=SCRIPT) at the program's key tests: types its keys one at a
// time, keeps its waits, and saves the screen for its shot:, dump: and text: tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/key_script.h"
#include "machine/save_file.h"
#include "pc/front_end.h"
#include "pc/machine_time.h"
#include "pc/screen_snapshot.h"

namespace machine {

// The machine as the key script sees it.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Machine time.
  virtual pc::Ticks Now() const = 0;
  // True while a typed key waits to be read.
  virtual bool KeyPending() const = 0;
  // Where the script types its keys.
  virtual pc::KeySink& Keys() = 0;
  // Shows the screen at once, so that shot: saves what the program has drawn.
  virtual void ShowNow() = 0;
  // The screen as the front end shows it; nullopt when it shows no picture of its own.
  virtual std::optional<pc::RgbImage> CaptureShown() = 0;
  virtual pc::ScreenSnapshot Snapshot() const = 0;
  // A save that failed, in one line: the machine ends the run with exit code 2 (and need
  // not return).
  virtual void SaveFailed(const std::string& line) = 0;
};

class KeyScriptRunner {
 public:
  // With `keep_earlier`, a save over a file from before the run keeps that as NAME.~N~.
  KeyScriptRunner(KeyScript script, ScriptHost& host, bool keep_earlier = true);

  // Called at each key test and key wait: acts on the tokens up to the next key, which it
  // types once the program has read the last, or up to a wait that has not yet passed.
  void Run();
  // True once every token has been acted on.
  bool Done() const { return pos_ >= script_.size(); }

 private:
  // Saves for shot:, dump: and text:; false when the save failed.
  bool Save(const KeyToken& token);

  KeyScript script_;
  ScriptHost& host_;
  ScriptSaves saves_;
  std::size_t pos_ = 0;
  std::optional<std::uint64_t> idle_tests_left_;
  std::optional<pc::Ticks> deadline_;
};

}  // namespace machine
