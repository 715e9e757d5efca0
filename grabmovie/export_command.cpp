#include "grabmovie/export_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "grabmovie/break_signals.h"
#include "grabmovie/encode/movie_encoder.h"
#include "grabmovie/encode_loader.h"
#include "grabmovie/existing_out.h"
#include "grabmovie/export_picture.h"
#include "grabmovie/file_ops.h"
#include "grabmovie/movie_facts.h"
#include "grabmovie/player_pictures.h"
#include "grabmovie/progress_bar.h"

namespace grabmovie {
namespace {

namespace fs = std::filesystem;
using encode::Container;

constexpr int kPlayedRate = 20;    // the player shows a frame every 50 ms
constexpr int kRecordedRate = 50;  // the recorder takes one frame a field
constexpr unsigned long long kMaxRate = 1000;
constexpr unsigned long long kMaxScale = 16;
constexpr int kMaxGifRate = 50;  // a frame of 2/100 s, the shortest that players keep

// Set by a break signal (BreakOnSignals) from the start: the export stops and removes what
// it wrote.
volatile std::sig_atomic_t interrupted = 0;

// By default the picture as grabvga's window shows it: the picture area only, 4 times
// larger, its rows 1.2 times taller as on a VGA screen. --area=frame: the frame record's
// own pixels, 1 time and square.
constexpr int kDefaultScale = 4;

struct ExportPlan {
  Container container = Container::kGif;
  int rate = kPlayedRate;
  int scale = kDefaultScale;
  bool four_by_three = true;
  bool whole_frame = false;                  // --area=frame: every row the frame record draws
  std::optional<std::uint32_t> first, last;  // --frames, as given
};

// What export writes to standard output ("-") is called in its messages.
constexpr const char* kStandardOutput = "standard output";

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A sequence's pattern as FFmpeg reads it: only the file name holds the number, so a '%'
// in the directories is written "%%", which it reads as a '%'.
std::string SequencePattern(const std::string& out) {
  const fs::path path(out);
  if (!path.has_parent_path()) return out;
  std::string dir;
  for (const char c : path.parent_path().string()) {
    dir += c;
    if (c == '%') dir += '%';
  }
  return (fs::path(dir) / path.filename()).string();
}

// The extensions export knows OUT by, for --format.
constexpr std::array<std::string_view, 6> kFormats = {"gif", "apng", "png", "mp4", "webm", "y4m"};

// The container OUT's name (or --format, `format` when not empty) asks for; nullopt with
// `error` set.
std::optional<Container> ContainerOf(const encode::EncodeModuleTable& encoding,
                                     const std::string& out, const std::string& format, bool apng,
                                     std::string& error) {
  const std::string extension =
      format.empty() ? Lowered(fs::path(out).extension().string()) : "." + format;
  if (apng && extension != ".png") {
    error = "--apng goes with an OUT that ends in .png";
    return std::nullopt;
  }
  if (extension == ".png") {
    if (apng) return Container::kApng;
    if (!encoding.sequence_file_name(SequencePattern(out), 0).empty()) {
      return Container::kPngSequence;
    }
    error = out +
            ": a .png holds one picture: name a sequence such as frame-%04d.png, or give "
            "--apng";
    return std::nullopt;
  }
  static const std::pair<const char*, Container> kExtensions[] = {
      {".gif", Container::kGif},   {".apng", Container::kApng}, {".mp4", Container::kMp4},
      {".webm", Container::kWebm}, {".y4m", Container::kY4m},
  };
  for (const auto& [name, container] : kExtensions) {
    if (extension == name) return container;
  }
  error = out + ": unknown format '" + extension +
          "' (use .gif, .apng, .png with a %d pattern, .mp4, .webm or .y4m)";
  return std::nullopt;
}

// Parses "A-B", "A-" or "A" (frame numbers as the player counts them, from 0).
bool ParseFrames(const std::string& text, ExportPlan& plan) {
  const std::size_t dash = text.find('-');
  const auto first = ParseCount(text.substr(0, dash), 0, 65534);
  if (!first) return false;
  plan.first = static_cast<std::uint32_t>(*first);
  if (dash == std::string::npos) {
    plan.last = plan.first;
  } else if (dash + 1 < text.size()) {
    const auto last = ParseCount(text.substr(dash + 1), *first, 65534);
    if (!last) return false;
    plan.last = static_cast<std::uint32_t>(*last);
  }
  return true;
}

std::optional<ExportPlan> PlanOf(const encode::EncodeModuleTable& encoding,
                                 const Invocation& invocation, std::string& error) {
  ExportPlan plan;
  const std::string& out = invocation.operands[1];
  const std::string format = Lowered(invocation.Value("--format").value_or(""));
  if (invocation.Has("--format") &&
      std::find(kFormats.begin(), kFormats.end(), format) == kFormats.end()) {
    error = "--format must be gif, apng, png, mp4, webm or y4m, not '" +
            *invocation.Value("--format") + "'";
    return std::nullopt;
  }
  if (out == "-" && format.empty()) {
    error =
        "- writes to standard output: give its format with --format=EXT (gif, apng, mp4, "
        "webm or y4m)";
    return std::nullopt;
  }
  const auto container = ContainerOf(encoding, out, format, invocation.Has("--apng"), error);
  if (!container) return std::nullopt;

  plan.container = *container;
  if (invocation.Has("--rate") && invocation.Has("--fps")) {
    error = "--rate and --fps cannot both be given";
    return std::nullopt;
  }
  if (const auto rate = invocation.Value("--rate")) {
    if (*rate == "played") {
      plan.rate = kPlayedRate;
    } else if (*rate == "recorded") {
      plan.rate = kRecordedRate;
    } else {
      error = "--rate must be played or recorded, not '" + *rate + "'";
      return std::nullopt;
    }
  }
  if (const auto fps = invocation.Value("--fps")) {
    const auto n = ParseCount(*fps, 1, kMaxRate);
    if (!n) {
      error = "--fps must be a whole number from 1 to " + std::to_string(kMaxRate);
      return std::nullopt;
    }
    plan.rate = static_cast<int>(*n);
    // A GIF's frames last whole hundredths of a second, and players (FFmpeg's too) show a
    // frame of one hundredth for ten: above 50 frames/s a GIF plays slower, and unevenly.
    if (plan.container == Container::kGif && plan.rate > kMaxGifRate) {
      error = "--fps=" + *fps +
              " is more than a GIF shows: its frames last at least 2/100 s "
              "(at most " +
              std::to_string(kMaxGifRate) + " frames/s; .apng, .mp4 and .webm take more)";
      return std::nullopt;
    }
  }
  if (const auto area = invocation.Value("--area")) {
    if (*area == "frame") {
      // The whole frame record as it is, unless a scale or an aspect is asked for too.
      plan.whole_frame = true;
      plan.scale = 1;
      plan.four_by_three = false;
    } else if (*area != "picture") {
      error = "--area must be picture or frame, not '" + *area + "'";
      return std::nullopt;
    }
  }
  if (const auto scale = invocation.Value("--scale")) {
    const auto n = ParseCount(*scale, 1, kMaxScale);
    if (!n) {
      error = "--scale must be a whole number from 1 to " + std::to_string(kMaxScale);
      return std::nullopt;
    }
    plan.scale = static_cast<int>(*n);
  }
  if (const auto aspect = invocation.Value("--aspect")) {
    if (*aspect == "4:3") {
      plan.four_by_three = true;
    } else if (*aspect == "square") {
      plan.four_by_three = false;
    } else {
      error = "--aspect must be square or 4:3, not '" + *aspect + "'";
      return std::nullopt;
    }
  }
  if (const auto frames = invocation.Value("--frames")) {
    if (!ParseFrames(*frames, plan)) {
      error = "--frames must be A-B, A- or A (frames counted from 0), not '" + *frames + "'";
      return std::nullopt;
    }
  }
  return plan;
}

// Moves the pictures of a sequence made in `work` to their names beside it, each earlier
// file kept as `backup` says. Nothing of the sequence is at its names before this.
bool MoveSequenceIn(const encode::EncodeModuleTable& encoding, const std::string& pattern,
                    const fs::path& dir, std::uint32_t first, std::uint32_t count, Backup backup,
                    std::string& error) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const fs::path made = encoding.sequence_file_name(pattern, first + k);
    std::optional<fs::path> kept;
    if (!CommitOver(made, dir / made.filename(), backup, kept, error)) return false;
  }
  return true;
}

}  // namespace

int RunExport(const Invocation& invocation, ToolIo& io) {
  // Before anything opens: a signal from here on ends the export through its own way out.
  interrupted = 0;
  BreakOnSignals signals([](int) { interrupted = 1; }, SA_RESETHAND);
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  const bool to_stdout = out == "-";
  const std::string out_name = to_stdout ? kStandardOutput : out;
  const std::string not_written = "export: interrupted; " + out_name + " not written";
  std::string error;
  const std::optional<Backup> backup = BackupOption(invocation, error);
  if (!backup) return Fail(io, "export: " + error);
  const encode::EncodeModuleTable* encoding = EncodeModule(error);
  if (!encoding) return Fail(io, "export: " + error);
  const std::optional<ExportPlan> plan = PlanOf(*encoding, invocation, error);
  if (!plan) return Fail(io, "export: " + error);
  if (to_stdout && ::isatty(STDOUT_FILENO)) {
    return Fail(io, "export: standard output is a terminal: send it to a file or a program");
  }

  std::optional<OpenedFile> file = OpenMovieInput(in, error);
  if (!file) return Fail(io, interrupted ? not_written : in + ": " + error);
  movie::HeaderBytes bytes{};
  if (ReadAt(file->fd.get(), bytes.data(), bytes.size(), 0) < 0) {
    return Fail(io, in + ": " + SystemError(errno));
  }
  const MovieFacts facts = FactsOf(file->size, bytes);
  if (!facts.playable()) return Fail(io, in + ": " + NotAMovieReason(facts));
  if (facts.header_frames == 0) {
    return Fail(io, in + ": the header counts no frames (LastFrame 65535): nothing to export");
  }
  if (facts.empty_frames()) return Fail(io, in + ": " + Finding(facts) + ": nothing to export");
  const std::uint32_t first = plan->first.value_or(0);
  // "A-" runs to the last frame; from past it, it asks for frame A itself.
  const std::uint32_t last = plan->last.value_or(std::max(first, facts.header_frames - 1));
  if (last >= facts.header_frames) {
    return Fail(io, in + ": --frames asks for frame " + std::to_string(last) + " of a movie of " +
                        Counted(facts.header_frames, "frame") + " (0 to " +
                        std::to_string(facts.header_frames - 1) + ")");
  }

  PlayerPictures pictures(file->fd.get(), file->size, facts.header);
  // The picture area of the recorder's frame is its first rows; of any other frame, all of it.
  const int area_height = !plan->whole_frame && facts.recorder_format()
                              ? std::min<int>(movie::kPictureRows, pictures.height())
                              : pictures.height();
  const auto [out_width, out_height] =
      ExportSize(pictures.width(), area_height, plan->scale, plan->four_by_three,
                 encode::NeedsEvenSize(plan->container));

  encode::EncodeSettings settings;
  settings.container = plan->container;
  settings.width = out_width;
  settings.height = out_height;
  settings.rate_num = plan->rate;
  settings.first_number = first;
  settings.name = out_name;
  const auto colours = PlayerColours();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    settings.palette[i] = static_cast<std::uint32_t>(colours[i].red) << 16 |
                          static_cast<std::uint32_t>(colours[i].green) << 8 | colours[i].blue;
  }
  const bool sequence = plan->container == Container::kPngSequence;
  const std::uint32_t total = last - first + 1;
  const std::optional<FileId> input = IdOf(file->fd.get());
  std::optional<PendingFile> pending;
  std::optional<WorkDir> work;  // a sequence is made here and moved in once whole
  const fs::path out_dir = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : ".";
  if (to_stdout) {
    settings.fd = STDOUT_FILENO;
  } else if (sequence) {
    for (std::uint32_t k = 0; k < total; ++k) {
      const std::string name = encoding->sequence_file_name(SequencePattern(out), first + k);
      if (!JudgeOut(name, input, error)) return Fail(io, name + ": " + error);
    }
    std::optional<WorkDir> made = WorkDir::Create(out, error);
    if (!made) return Fail(io, error);
    work.emplace(std::move(*made));
    settings.path = SequencePattern((work->path() / fs::path(out).filename()).string());
  } else {
    if (!JudgeOut(out, input, error)) return Fail(io, out + ": " + error);
    pending = PendingFile::Create(out, error);
    if (!pending) return Fail(io, error);
    settings.fd = pending->fd();
  }

  std::unique_ptr<encode::MovieEncoder> encoder = encoding->open_encoder(settings, error);
  if (!encoder) return Fail(io, out_name + ": " + error);
  Resampler resample(pictures.width(), area_height, out_width, out_height);
  {
    ProgressBar progress(io.err, io.err_is_terminal, total, "frames");
    for (std::uint32_t k = first; k <= last; ++k) {
      if (interrupted) return Fail(io, not_written);
      if (!pictures.Show(k)) return Fail(io, in + ": " + SystemError(errno));
      if (!encoder->Add(resample(pictures.picture()), error)) {
        return Fail(io, out_name + ": " + error);
      }
      progress.Update(k - first + 1);
    }
  }
  if (!encoder->Finish(error)) return Fail(io, out_name + ": " + error);
  if (interrupted) return Fail(io, not_written);
  if (work && !MoveSequenceIn(*encoding, settings.path, out_dir, first, total, *backup, error)) {
    return Fail(io, error);
  }
  std::optional<fs::path> kept;
  if (pending && !pending->Commit(*backup, NewFileMode(), kept, error)) return Fail(io, error);
  std::ostream& report = to_stdout ? io.err : io.out;
  report << (to_stdout ? "grabmovie: " : "") << Printable(out_name) << ": "
         << Counted(total, "frame") << " of " << out_width << "x" << out_height << " at "
         << plan->rate << " frames/s";
  if (kept) report << "; the old file kept as " << Printable(kept->string());
  report << "\n";
  if (!facts.counts_agree()) {
    Note(io, in + ": " + Finding(facts) +
                 "; the player shows the header's count (grabmovie repair sets it from the file)");
  }
  return 0;
}

}  // namespace grabmovie
