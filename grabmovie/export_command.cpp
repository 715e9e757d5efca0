#include "grabmovie/export_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "grabmovie/break_signals.h"
#include "grabmovie/encode/movie_encoder.h"
#include "grabmovie/encode_loader.h"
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

// Set by SIGINT, SIGTERM or SIGHUP during the encoding: the export stops and removes what
// it wrote.
volatile std::sig_atomic_t interrupted = 0;

struct ExportPlan {
  Container container = Container::kGif;
  int rate = kPlayedRate;
  int scale = 1;
  bool four_by_three = false;
  std::optional<std::uint32_t> first, last;  // --frames, as given
};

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

// The container OUT's name asks for; nullopt with `error` set.
std::optional<Container> ContainerOf(const encode::EncodeModuleTable& encoding,
                                     const std::string& out, bool apng, std::string& error) {
  const std::string extension = Lowered(fs::path(out).extension().string());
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
  const auto container =
      ContainerOf(encoding, invocation.operands[1], invocation.Has("--apng"), error);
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
    } else if (*aspect != "square") {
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

}  // namespace

int RunExport(const Invocation& invocation, ToolIo& io) {
  const std::string& in = invocation.operands[0];
  const std::string& out = invocation.operands[1];
  std::string error;
  const encode::EncodeModuleTable* encoding = EncodeModule(error);
  if (!encoding) return Fail(io, "export: " + error);
  const std::optional<ExportPlan> plan = PlanOf(*encoding, invocation, error);
  if (!plan) return Fail(io, "export: " + error);

  std::optional<OpenedFile> file = OpenForReading(in, error);
  if (!file) return Fail(io, in + ": " + error);
  movie::HeaderBytes bytes{};
  if (ReadAt(file->fd.get(), bytes.data(), bytes.size(), 0) < 0) {
    return Fail(io, in + ": " + SystemError(errno));
  }
  const MovieFacts facts = FactsOf(file->size, bytes);
  if (!facts.playable()) return Fail(io, in + ": " + NotAMovieReason(facts));
  if (facts.header_frames == 0) {
    return Fail(io, in + ": the header counts no frames (LastFrame 65 535): nothing to export");
  }
  const std::uint32_t first = plan->first.value_or(0);
  // "A-" runs to the last frame; from past it, it asks for frame A itself.
  const std::uint32_t last = plan->last.value_or(std::max(first, facts.header_frames - 1));
  if (last >= facts.header_frames) {
    return Fail(io, in + ": --frames asks for frame " + Grouped(last) + " of a movie of " +
                        Counted(facts.header_frames, "frame") + " (0 to " +
                        Grouped(facts.header_frames - 1) + ")");
  }

  PlayerPictures pictures(file->fd.get(), file->size, facts.header);
  const auto [out_width, out_height] =
      ExportSize(pictures.width(), pictures.height(), plan->scale, plan->four_by_three,
                 encode::NeedsEvenSize(plan->container));

  std::error_code ec;
  if (fs::is_directory(out, ec)) return Fail(io, out + ": is a directory");
  encode::EncodeSettings settings;
  settings.container = plan->container;
  settings.width = out_width;
  settings.height = out_height;
  settings.rate_num = plan->rate;
  settings.first_number = first;
  settings.name = out;
  const auto colours = PlayerColours();
  for (std::size_t i = 0; i < colours.size(); ++i) {
    settings.palette[i] = static_cast<std::uint32_t>(colours[i].red) << 16 |
                          static_cast<std::uint32_t>(colours[i].green) << 8 | colours[i].blue;
  }
  interrupted = 0;
  BreakOnSignals signals([](int) { interrupted = 1; }, SA_RESETHAND);
  const bool sequence = plan->container == Container::kPngSequence;
  std::optional<PendingFile> pending;
  if (sequence) {
    const fs::path dir = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : ".";
    if (::access(dir.c_str(), W_OK) != 0) {
      return Fail(io, "cannot write " + out + ": " + SystemError(errno));
    }
    settings.path = SequencePattern(out);
  } else {
    pending = PendingFile::Create(out, error);
    if (!pending) return Fail(io, error);
    settings.path = pending->path().string();
  }

  std::uint32_t started = 0;  // pictures handed to the encoder, written or not
  auto fail = [&](const std::string& message) {
    for (std::uint32_t k = 0; sequence && k < started; ++k) {  // a failed sequence leaves none
      const std::string name = encoding->sequence_file_name(settings.path, first + k);
      fs::remove(name, ec);
      fs::remove(name + ".tmp", ec);  // where FFmpeg writes a picture before its rename
    }
    return Fail(io, message);
  };
  std::unique_ptr<encode::MovieEncoder> encoder = encoding->open_encoder(settings, error);
  if (!encoder) return Fail(io, out + ": " + error);
  Resampler resample(pictures.width(), pictures.height(), out_width, out_height);
  const std::uint32_t total = last - first + 1;
  {
    ProgressBar progress(io.err, io.err_is_terminal, total, "frames");
    for (std::uint32_t k = first; k <= last; ++k) {
      if (interrupted) return fail("export: interrupted; " + out + " not written");
      if (!pictures.Show(k)) return fail(in + ": " + SystemError(errno));
      ++started;
      if (!encoder->Add(resample(pictures.picture()), error)) return fail(out + ": " + error);
      progress.Update(started);
    }
  }
  if (!encoder->Finish(error)) return fail(out + ": " + error);
  if (interrupted) return fail("export: interrupted; " + out + " not written");
  if (pending) {
    std::optional<fs::path> kept;
    if (!pending->Commit(Backup::kNone, NewFileMode(), kept, error)) return Fail(io, error);
  }
  io.out << Printable(out) << ": " << Counted(total, "frame") << " of " << out_width << "x"
         << out_height << " at " << plan->rate << " frames/s\n";
  if (!facts.counts_agree()) {
    io.err << "grabmovie: note: " << Printable(in) << ": " << Finding(facts)
           << "; the player shows the header's count (grabmovie repair sets it from the file)\n";
  }
  return 0;
}

}  // namespace grabmovie
