#include "grabmovie/report_commands.h"

#include <cstdio>
#include <sstream>

#include "grabmovie/movie_facts.h"

namespace grabmovie {
namespace {

const char* YesNo(bool yes) {
  return yes ? "yes" : "no";
}

void WriteText(std::ostream& out, const std::string& path, const MovieFacts& f) {
  out << Printable(path) << "\n";
  out << "  size         " << Counted(f.size, "byte") << "\n";
  if (!f.has_header) {
    out << "  header       none\n";
  } else {
    const movie::MovieHeader& h = f.header;
    out << "  header       LastFrame " << std::to_string(h.LastFrame) << ", FrameBytes "
        << std::to_string(h.FrameBytes) << ", RowBytes " << std::to_string(h.RowBytes) << "\n";
  }
  if (f.playable()) {
    out << "  frames       " << std::to_string(f.header_frames) << " by the header, "
        << std::to_string(f.held.whole) << " whole in the file";
    if (f.held.partial_bytes > 0) {
      out << (f.header.FrameBytes == 0 ? " and " : " and a cut-short one of ")
          << Counted(f.held.partial_bytes, "byte")
          << (f.header.FrameBytes == 0 ? " left over" : "");
    }
    out << "\n";
  }
  out << "  as recorded  " << YesNo(f.recorder_format()) << " (the recorder writes "
      << std::to_string(movie::kRecordedFrameBytes) << "-byte frames of "
      << movie::kRecordedRowBytes << "-byte rows)\n";
  out << "  cut          " << YesNo(f.cut_recording());
  if (f.cut_recording()) out << " (header 0, " << std::to_string(f.held.whole) << " whole frames)";
  out << "\n";
  const std::string finding = Finding(f);
  out << "  player       " << (finding.empty() ? "shows it whole" : finding) << "\n";
}

void WriteJson(std::ostream& out, const std::string& path, const MovieFacts& f) {
  out << "{\"file\": " << JsonString(path) << ", \"size\": " << f.size;
  if (f.has_header) {
    out << ", \"last_frame\": " << f.header.LastFrame
        << ", \"frame_bytes\": " << f.header.FrameBytes << ", \"row_bytes\": " << f.header.RowBytes;
  }
  out << ", \"playable\": " << (f.playable() ? "true" : "false");
  if (f.playable()) {
    out << ", \"header_frames\": " << f.header_frames << ", \"whole_frames\": " << f.held.whole
        << ", \"partial_bytes\": " << f.held.partial_bytes;
  }
  out << ", \"as_recorded\": " << (f.recorder_format() ? "true" : "false")
      << ", \"cut_recording\": " << (f.cut_recording() ? "true" : "false")
      << ", \"whole\": " << (f.whole() ? "true" : "false");
  const std::string finding = Finding(f);
  if (!finding.empty()) out << ", \"finding\": " << JsonString(finding);
  out << "}";
}

// Runs `each` on the facts of every file ("-": standard input); files that cannot be read are
// reported and make the exit code kExitError.
template <typename Each>
int ForEachMovie(const Invocation& invocation, ToolIo& io, Each each) {
  int code = 0;
  for (const std::string& path : invocation.operands) {
    std::string error;
    const std::optional<OpenedFile> file = OpenMovieInput(path, error);
    const std::optional<MovieFacts> facts = file ? ReadMovieFacts(*file, error) : std::nullopt;
    if (!facts) {
      code = Fail(io, path + ": " + error);
      continue;
    }
    each(path, *facts);
  }
  return code;
}

}  // namespace

int RunInfo(const Invocation& invocation, ToolIo& io) {
  const bool json = invocation.Has("--json");
  bool first = true;
  if (json) io.out << "[";
  const int code = ForEachMovie(invocation, io, [&](const std::string& path, const MovieFacts& f) {
    if (json) {
      io.out << (first ? "\n  " : ",\n  ");
      WriteJson(io.out, path, f);
    } else {
      WriteText(io.out, path, f);
    }
    first = false;
  });
  if (json) io.out << (first ? "]\n" : "\n]\n");
  return code;
}

int RunCheck(const Invocation& invocation, ToolIo& io) {
  bool finding_made = false;
  const int code = ForEachMovie(invocation, io, [&](const std::string& path, const MovieFacts& f) {
    const std::string finding = Finding(f);
    io.out << Printable(path) << ": ";
    if (finding.empty()) {
      io.out << "whole, " << Counted(f.header_frames, "frame") << "\n";
    } else {
      io.out << finding;
      // What repair leaves unless asked: the bytes of a cut-short last frame.
      if (f.playable() && f.held.partial_bytes > 0 && f.header.FrameBytes > 0) {
        io.out << " (grabmovie repair --drop-partial drops it)";
      }
      io.out << "\n";
      finding_made = true;
    }
  });
  if (code != 0) return code;
  return finding_made ? kExitFinding : 0;
}

}  // namespace grabmovie
