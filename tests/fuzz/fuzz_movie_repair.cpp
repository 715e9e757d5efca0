// Fuzz target: grabmovie's info, check and repair on any file, run in-process in a work
// directory. info and check must read any file; check may pass only a whole movie; repair
// either leaves the file as it was (saying why) or makes its header count the whole
// frames the file holds, keeping their bytes and, unless told to drop it, the cut-short
// last frame's; a file with nothing to repair stays as it was.
//
// Input: byte 0 bit 0 asks for --drop-partial; bytes 1 to 3 (low byte first, up to 1 MiB)
// the zero bytes that follow the rest in the file, as a hole, so that sizes reach counts of
// frames that a fuzzer's inputs do not; the rest the file's first bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "grabmovie/grabmovie_main.h"
#include "grabmovie/movie_facts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

using fuzz::Check;

constexpr std::size_t kControlBytes = 4;
constexpr std::uint64_t kMaxHole = (1u << 20) - 1;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  grabmovie::ToolIo io{out, err, false};
  const int code = grabmovie::GrabMovieMain(args, io);
  // Every message is one line of its own.
  const std::string said = err.str();
  Check(said.empty() || said.back() == '\n');
  return code;
}

grabmovie::MovieFacts Facts(const fs::path& path) {
  std::string error;
  const std::optional<grabmovie::MovieFacts> facts = grabmovie::ReadMovieFacts(path, error);
  Check(facts.has_value());
  return *facts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes) return 0;
  static const fuzz::WorkDir dir("grab-fuzz-repair");
  const fs::path path = dir.path() / "QUIB0.MOV";
  const bool drop = (data[0] & 1) != 0;
  const std::uint64_t hole = (data[1] | data[2] << 8 | std::uint64_t{data[3]} << 16) & kMaxHole;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0);
    const std::size_t count = size - kControlBytes;
    Check(::write(fd, data + kControlBytes, count) == static_cast<ssize_t>(count));
    Check(::ftruncate(fd, static_cast<off_t>(count + hole)) == 0);
    ::close(fd);
  }
  const std::string before = ReadAll(path);
  const grabmovie::MovieFacts facts = Facts(path);

  Check(Run({"info", path}) == 0 || !facts.playable());
  Check(Run({"info", "--json", path}) == 0 || !facts.playable());
  const int checked = Run({"check", path});
  Check(checked == 0 || checked == grabmovie::kExitFinding || checked == grabmovie::kExitError);
  if (checked == 0) Check(facts.whole());
  Check(ReadAll(path) == before);

  std::vector<std::string> repair = {"repair", "--backup=none"};
  if (drop) repair.push_back("--drop-partial");
  repair.push_back(path);
  const int code = Run(repair);
  Check(code == 0 || code == grabmovie::kExitError);
  const std::string after = ReadAll(path);
  Check(fs::is_regular_file(path));
  if (code != 0) {
    Check(after == before);
    return 0;
  }
  const bool nothing_to_do = facts.counts_agree() && (facts.held.partial_bytes == 0 || !drop);
  if (nothing_to_do) {
    Check(after == before);
    return 0;
  }
  const grabmovie::MovieFacts repaired = Facts(path);
  Check(repaired.playable() && repaired.counts_agree());
  Check(repaired.header.FrameBytes == facts.header.FrameBytes &&
        repaired.header.RowBytes == facts.header.RowBytes);
  Check(repaired.held.whole == facts.held.whole);
  const std::uint64_t kept = drop ? 0 : facts.held.partial_bytes;
  Check(repaired.size == movie::MovieSize(facts.header, facts.held.whole) + kept);
  Check(after.compare(movie::kHeaderBytes, std::string::npos, before, movie::kHeaderBytes,
                      after.size() - movie::kHeaderBytes) == 0);
  if (drop) Check(repaired.whole());
  // Nothing else is left in the work directory: no backup asked for, no temporary file.
  Check(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 1);
  return 0;
}
