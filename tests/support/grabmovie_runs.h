// Runs for the grabmovie tests: the tool in-process with its output caught,
// movie files made in code, and grabvga's player showing a movie frame by
// frame (the screens it drew, from the key script's dump:).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/pc_services.h"
#include "pc/screen_snapshot.h"

namespace grabmovie_test {

using Bytes = std::vector<std::uint8_t>;
using Screen = std::array<std::uint8_t, pc::kGraphicsScreenBytes>;

struct ToolRun {
  int code = 0;
  std::string out, err;
};

// grabmovie with `args` (no program name), in-process; standard error is no terminal.
ToolRun RunTool(const std::vector<std::string>& args);
// RunTool for arguments it must refuse: exit code 2 and one line on standard error that
// begins "grabmovie: " (checked, with the arguments in the failure's trace).
ToolRun RunRefused(const std::vector<std::string>& args);

// A header of the three words, then `body`.
Bytes MovieBytes(std::uint16_t last_frame, std::uint16_t frame_bytes, std::uint16_t row_bytes,
                 const Bytes& body = {});
// `frames` frame records of `frame_bytes` bytes, each of grey levels 0..12 that differ from
// frame to frame and from byte to byte.
Bytes FrameRecords(std::size_t frames, std::size_t frame_bytes);

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);

// What grabvga's player showed of `movie`, played once as QUIB0.MOV in a fresh run (the
// built-in test picture on port 1): the screen after each frame was drawn, and the colour
// registers.
struct Played {
  std::vector<Screen> screens;
  std::array<pc::Colour6, 256> palette{};
};
Played PlayedScreens(const Bytes& movie);

// Records a movie with the built grabvga, --unpaced with --lpt1=`device`: 'M', then
// `captures` captures, then Escape. Gives QUIB0.MOV's bytes.
Bytes RecordWithGrabVga(const std::string& device, unsigned captures);

// A TCP socket listening on 127.0.0.1 that never answers: connections are taken by the
// kernel and wait there, as at a stalled server.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }
  // Whether a connection has come.
  bool Connected();

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace grabmovie_test
