#include "grabmovie/import_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <variant>
#include <vector>

#include "devices/device_table.h"
#include "grabmovie/break_signals.h"
#include "grabmovie/existing_out.h"
#include "grabmovie/file_ops.h"
#include "grabmovie/movie_facts.h"
#include "grabmovie/progress_bar.h"
#include "grabvga/grabvga_program.h"
#include "machine/break_request.h"
#include "machine/emulated_pc.h"
#include "machine/key_script.h"
#include "movie/movie_format.h"

namespace grabmovie {
namespace {

namespace fs = std::filesystem;

// The simulated digitiser sends a field every 20 ms and grabvga captures each one. The
// first capture comes before 'M' is read, so a recording's first frame is the second field.
constexpr long long kFieldMs = 20;
// The machine time of the most frames a header can count.
constexpr long long kMaxMs = movie::kMaxHeaderFrames * kFieldMs;

// How the recording ends: after `captures` captures, or `ms` of machine time after its first
// frame.
struct Stop {
  unsigned long long captures = 0;
  long long ms = 0;
};

// The key script that records: 'M', then the captures or the time, then Escape. 'M' is taken
// at the key test after the first capture; each capture after it passes one key test.
std::string KeysFor(const Stop& stop) {
  if (stop.captures > 0) return "M ~" + std::to_string(stop.captures - 1) + " Esc";
  // The time counts from the key test after the first frame, whose field is already in.
  return "M ~" + std::to_string(std::max(stop.ms - kFieldMs, 0LL)) + "ms Esc";
}

// Shows the recording's progress on standard error from the machine's capture count: the
// machine presents its screen a few times a second.
class ProgressFrontEnd final : public pc::FrontEnd {
 public:
  explicit ProgressFrontEnd(ProgressBar& bar) : bar_(bar) {}
  void Attach(const machine::EmulatedPc* machine) { machine_ = machine; }

  void Present(const pc::ScreenSnapshot&) override {
    if (!machine_) return;
    const std::uint64_t captures = machine_->Stats().captures;
    bar_.Update(captures > 0 ? captures - 1 : 0);  // the first was before 'M'
  }
  void PollInput(pc::KeySink&) override {}
  void WaitInput(pc::KeySink&, std::chrono::milliseconds) override {}

 private:
  ProgressBar& bar_;
  const machine::EmulatedPc* machine_ = nullptr;
};

// A break signal while the source is still opening (a stalled stream can hold the open for
// good) ends the process at once with this line: nothing of OUT exists yet. Later ones ask
// the machine for Ctrl+Break, so that the run ends its own way and its files go.
volatile std::sig_atomic_t opening = 0;
std::array<char, 8192> opening_line{};
std::size_t opening_line_bytes = 0;

void OnBreak(int) {
  if (opening) {
    [[maybe_unused]] const ssize_t n =
        ::write(STDERR_FILENO, opening_line.data(), opening_line_bytes);
    ::_exit(kExitError);
  }
  machine::RequestCtrlBreak();
}

bool IsPictureSource(const std::string& source) {
  return source == "pattern" || source.starts_with("video:") || source.starts_with("image:") ||
         source.starts_with("camera:");
}

// The file behind a video: or image: source, when it is one (looked at, not opened).
std::optional<FileId> SourceFile(const std::string& source) {
  if (!source.starts_with("video:") && !source.starts_with("image:")) return std::nullopt;
  struct stat st {};
  if (::stat(source.c_str() + source.find(':') + 1, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether what is at OUT may be replaced: nothing there, or a recording of grabvga's that
// no one is writing (or anything, with `force`). Gives the one-line refusal, or "".
std::string OutRefusal(const fs::path& out, const std::string& source, bool force, ToolIo& io) {
  std::string error;
  const std::optional<ExistingOut> existing = JudgeOut(out, SourceFile(source), error);
  if (!existing) return out.string() + ": " + error;
  if (!existing->exists) return "";
  const std::optional<OpenedFile> file = OpenForReading(existing->file.string(), error);
  const std::optional<MovieFacts> facts = file ? ReadMovieFacts(*file, error) : std::nullopt;
  if (!facts) return out.string() + ": " + error;
  if (!force) {
    const std::string why = NotARecordingReason(file->fd.get(), *facts);
    if (!why.empty()) {
      return out.string() + ": does not look like a recording: " + why +
             "; not replaced (--force to replace it anyway)";
    }
  }
  // The recorder's last write would land in the imported file.
  const Writers writers = OpenForWritingElsewhere(file->fd.get());
  if (writers == Writers::kWriting) {
    return out.string() +
           ": is open for writing, by a recording still going on perhaps; not replaced "
           "(import once that has ended)";
  }
  if (writers == Writers::kCannotTell) Note(io, out.string() + std::string(kWritersUnknown));
  return "";
}

}  // namespace

int RunImport(const Invocation& invocation, ToolIo& io) {
  const std::string& source = invocation.operands[0];
  const fs::path out = invocation.operands[1];
  // Before anything opens, and so before the source does.
  const std::string line =
      "grabmovie: " + Printable("import: interrupted; " + out.string() + " not written") + "\n";
  opening_line_bytes = std::min(line.size(), opening_line.size());
  std::copy_n(line.begin(), opening_line_bytes, opening_line.begin());
  opening = 1;
  BreakOnSignals signals(OnBreak);
  std::string error;
  const std::optional<Backup> backup = BackupOption(invocation, error);
  if (!backup) return Fail(io, "import: " + error);
  if (!IsPictureSource(source)) {
    return Fail(io, "import: '" + source +
                        "' is not a picture source (use video:PATH, image:PATH, camera:DEVICE "
                        "or pattern)");
  }
  if (invocation.Has("--frames") && invocation.Has("--seconds")) {
    return Fail(io, "import: --frames and --seconds cannot both be given");
  }
  Stop stop;
  if (const auto frames = invocation.Value("--frames")) {
    const auto n = ParseCount(*frames, 1, movie::kMaxHeaderFrames);
    if (!n) return Fail(io, "import: --frames must be a whole number from 1 to 65535");
    stop.captures = *n;
  } else if (const auto seconds = invocation.Value("--seconds")) {
    char* end = nullptr;
    const double s = std::strtod(seconds->c_str(), &end);
    if (seconds->empty() || *end != '\0' || !(s > 0) || s * 1000 > kMaxMs) {
      return Fail(io,
                  "import: --seconds must be a number of seconds above 0, such as 2.5, up to "
                  "1310.7 (the 65535 frames a movie can count)");
    }
    stop.ms = std::max(static_cast<long long>(s * 1000 + 0.5), 1LL);
  }
  std::error_code ec;
  if (fs::is_directory(out, ec)) return Fail(io, out.string() + ": is a directory");
  if (const std::string refused = OutRefusal(out, source, invocation.Has("--force"), io);
      !refused.empty()) {
    return Fail(io, refused);
  }

  devices::OpenedDevice device = devices::OpenDevice(source, {.paced = false});
  if (!device.error.empty()) return Fail(io, device.error);
  if (stop.captures == 0 && stop.ms == 0) {
    if (!source.starts_with("video:")) {
      return Fail(io, "import: " + source + " has no end: give --frames=N or --seconds=S");
    }
    // Until the end of the video's first pass: the video: device loops it over its length.
    if (device.length_us <= 0) {
      return Fail(
          io, "import: " + source + ": its length is not known: give --frames=N or --seconds=S");
    }
    stop.ms = std::max<long long>(device.length_us / 1000 - kFieldMs, 1);
    if (stop.ms > kMaxMs) {
      return Fail(io, "import: " + source +
                          " runs past the 65535 frames a movie can count (1310.7 s): give "
                          "--seconds=S");
    }
  }

  opening = 0;  // from here a signal is the machine's Ctrl+Break
  std::optional<WorkDir> work = WorkDir::Create(out, error);
  if (!work) return Fail(io, error);
  auto keys = machine::ParseKeyScript(KeysFor(stop));
  std::ostringstream messages;
  machine::MachineConfig config;
  config.program_name = "grabvga";
  config.ports[0] = std::move(device.device);
  config.paced = false;
  config.work_dir = work->path();
  config.keys = std::get<machine::KeyScript>(std::move(keys));
  config.messages = &messages;
  int code = 0;
  {
    // A frame a capture; for a time, a frame a field.
    ProgressBar bar(
        io.err, io.err_is_terminal,
        stop.captures > 0 ? stop.captures : static_cast<std::uint64_t>(stop.ms / kFieldMs),
        "frames");
    ProgressFrontEnd* progress = nullptr;
    if (io.err_is_terminal) {
      auto front_end = std::make_unique<ProgressFrontEnd>(bar);
      progress = front_end.get();
      config.front_end = std::move(front_end);
    }
    machine::EmulatedPc machine(std::move(config));
    if (progress) progress->Attach(&machine);
    code = machine.Run(GrabVgaProgram);
  }
  if (code == 255) return Fail(io, "import: interrupted; " + out.string() + " not written");
  const fs::path recorded = work->path() / "QUIB0.MOV";
  if (code != 0 || !fs::exists(recorded, ec)) {
    std::string why = messages.str();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Fail(io, "import: grabvga ended with exit code " + std::to_string(code) +
                        (why.empty() ? "" : ": " + why.substr(why.rfind('\n') + 1)));
  }
  // The recorder goes on counting when a write fails (a full disk), so a movie cut short
  // here is one that could not be written: its header counts more than its size holds.
  const std::optional<MovieFacts> facts = ReadMovieFacts(recorded.string(), error);
  if (!facts || !facts->whole() || facts->header_frames == 0) {
    std::string what = "the recording came out as " + Counted(facts ? facts->size : 0, "byte");
    if (facts && facts->playable()) {
      what += " of the " + std::to_string(movie::MovieSize(facts->header, facts->header_frames)) +
              " its " + Counted(facts->header_frames, "frame") + " take";
    }
    return Fail(io, "import: cannot write " + out.string() + ": " + what +
                        " (is the disk full?); not written");
  }
  const std::uint64_t frames = facts->held.whole;
  std::optional<fs::path> kept;
  if (!CommitOver(recorded, out, *backup, kept, error)) return Fail(io, error);
  io.out << Printable(out.string()) << ": " << Counted(frames, "frame") << " from "
         << Printable(source);
  if (kept) io.out << "; the old file kept as " << Printable(kept->string());
  io.out << "\n";
  return 0;
}

}  // namespace grabmovie
