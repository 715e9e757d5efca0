#include "grabmovie/repair_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <vector>

#include "grabmovie/break_signals.h"
#include "grabmovie/existing_out.h"
#include "grabmovie/file_ops.h"
#include "grabmovie/movie_facts.h"
#include "movie/movie_format.h"

namespace grabmovie {
namespace {

// Set by SIGINT, SIGTERM or SIGHUP: the copy stops, and its temporary file goes.
volatile std::sig_atomic_t interrupted = 0;

// The one line for a repair that a signal stopped, `path` left as it was.
int FailInterrupted(ToolIo& io, const std::string& path) {
  return Fail(io, "repair: interrupted; " + path + " not changed");
}

// What CopyRange gives when the file ended before `count` bytes: it shrank meanwhile.
constexpr int kShrank = -1;

// Copies `count` bytes from `offset` in `from` to the same offset in `to`, in pieces, so
// that a break signal stops it soon (EINTR). Gives 0, an errno value, or kShrank.
int CopyRange(int from, int to, std::uint64_t offset, std::uint64_t count) {
  constexpr std::uint64_t kPiece = 1 << 26;  // 64 MiB, a fraction of a second
  loff_t in = static_cast<loff_t>(offset), out = static_cast<loff_t>(offset);
  while (count > 0 && !interrupted) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, std::min(count, kPiece), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    count -= static_cast<std::uint64_t>(n);
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  while (count > 0) {  // what copy_file_range would not do, done by hand
    if (interrupted) return EINTR;
    const std::size_t chunk = count < buffer.size() ? count : buffer.size();
    const long long n = ReadAt(from, buffer.data(), chunk, static_cast<std::uint64_t>(in));
    if (n < 0) return errno;
    if (n == 0) return kShrank;
    if (::pwrite(to, buffer.data(), static_cast<std::size_t>(n), out) != n) return errno;
    in += n;
    out += n;
    count -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

// The line for a movie whose last frame is still cut short: check goes on finding it.
void SayCutShortLeft(ToolIo& io, const std::string& path) {
  io.out << Printable(path) << ": its last frame is cut short: add --drop-partial to drop it\n";
}

// Repairs one file; gives 0 or kExitError.
int RepairOne(const std::string& path, bool drop_partial, bool force, Backup backup, ToolIo& io) {
  std::string error;
  // A symbolic link of the movie's own owner is followed: the movie it names is repaired
  // where it is (its backup beside it), and the link stays a link.
  bool dangling = false;
  const std::optional<std::filesystem::path> movie = FollowOwnLinks(path, dangling, error);
  if (!movie) return Fail(io, path + ": " + error);
  std::optional<OpenedFile> file = OpenForReading(movie->string(), error);
  if (!file) return Fail(io, path + ": " + error);
  movie::HeaderBytes bytes{};
  if (ReadAt(file->fd.get(), bytes.data(), bytes.size(), 0) < 0) {
    return Fail(io, path + ": " + SystemError(errno));
  }
  const MovieFacts facts = FactsOf(file->size, bytes);
  if (!facts.playable()) return Fail(io, path + ": " + NotAMovieReason(facts) + "; not changed");

  const std::uint64_t whole = facts.held.whole;
  const bool set_count = !facts.counts_agree();
  const bool drop = drop_partial && facts.held.partial_bytes > 0;
  if (set_count && whole > movie::kMaxHeaderFrames) {
    return Fail(io, path + ": holds " + Counted(whole, "whole frame") + ", more than the " +
                        std::to_string(movie::kMaxHeaderFrames) +
                        " a header can count; not changed");
  }
  if (!set_count && !drop) {
    if (facts.held.partial_bytes > 0 && facts.header.FrameBytes > 0) {
      SayCutShortLeft(io, path);
    } else if (facts.held.partial_bytes > 0) {
      io.out << Printable(path) << ": " << Counted(facts.held.partial_bytes, "byte")
             << " past the frames, which take none: add --drop-partial to drop them\n";
    } else {
      io.out << Printable(path) << ": nothing to repair: " << Counted(whole, "whole frame")
             << ", as the header says\n";
    }
    return 0;
  }

  // Only what looks like a recording is rewritten: the format has no mark of its own, and
  // many a file reads as a header.
  if (!force) {
    const std::string why = NotARecordingReason(file->fd.get(), facts);
    if (!why.empty()) {
      return Fail(io, path + ": does not look like a recording: " + why +
                          "; not changed (--force to repair it anyway)");
    }
  }
  // A movie grabvga is still recording would go on being written in the file kept as the
  // backup, and its frame count later into this one.
  const Writers writers = OpenForWritingElsewhere(file->fd.get());
  if (writers == Writers::kWriting) {
    return Fail(io, path +
                        ": is open for writing, by a recording still going on perhaps; not "
                        "changed (repair it once that has ended)");
  }
  if (writers == Writers::kCannotTell) Note(io, path + std::string(kWritersUnknown));

  movie::MovieHeader header = facts.header;
  if (set_count) header.LastFrame = static_cast<std::uint16_t>(whole - 1);
  const std::uint64_t size =
      movie::MovieSize(header, whole) + (drop ? 0 : facts.held.partial_bytes);
  std::optional<PendingFile> pending = PendingFile::Create(*movie, error);
  if (!pending) return Fail(io, path + ": " + error + "; not changed");
  const movie::HeaderBytes new_bytes = movie::EncodeHeader(header);
  struct stat st {};
  int copied = 0;
  if (::fstat(file->fd.get(), &st) != 0 ||
      ::pwrite(pending->fd(), new_bytes.data(), new_bytes.size(), 0) !=
          static_cast<ssize_t>(new_bytes.size()) ||
      (copied = CopyRange(file->fd.get(), pending->fd(), movie::kHeaderBytes,
                          size - movie::kHeaderBytes)) != 0 ||
      ::fsync(pending->fd()) != 0) {
    if (interrupted) return FailInterrupted(io, path);
    if (copied == kShrank || (::fstat(file->fd.get(), &st) == 0 &&
                              static_cast<std::uint64_t>(st.st_size) < facts.size)) {
      return Fail(io, path + ": shrank while it was being repaired (from " +
                          Counted(facts.size, "byte") + "); not changed");
    }
    return Fail(io, path + ": cannot write its repaired copy: " +
                        SystemError(copied > 0 ? copied : errno) + "; not changed");
  }
  if (interrupted) return FailInterrupted(io, path);
  // The repaired file keeps the original's owner and group, as far as this user may give
  // them (root: both; an owner: a group it is in); the mode is set after, in Commit.
  if (::fchown(pending->fd(), st.st_uid, st.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(pending->fd(), static_cast<uid_t>(-1), st.st_gid);
  }
  std::optional<std::filesystem::path> kept;
  if (!pending->Commit(backup, st.st_mode & 07777, kept, error)) {
    return Fail(io, path + ": " + error + "; not changed");
  }

  io.out << Printable(path) << ":";
  if (set_count) {
    io.out << " LastFrame " << std::to_string(facts.header.LastFrame) << " -> "
           << std::to_string(header.LastFrame) << " (" << Counted(whole, "frame") << ")";
  }
  if (drop) {
    io.out << (set_count ? ";" : "") << " dropped the cut-short last frame's "
           << Counted(facts.held.partial_bytes, "byte");
  }
  if (kept) io.out << "; the original kept as " << Printable(kept->string());
  io.out << "\n";
  if (!drop && facts.held.partial_bytes > 0 && header.FrameBytes > 0) SayCutShortLeft(io, path);
  return 0;
}

}  // namespace

int RunRepair(const Invocation& invocation, ToolIo& io) {
  const bool drop_partial = invocation.Has("--drop-partial");
  const bool force = invocation.Has("--force");
  std::string error;
  const std::optional<Backup> backup = BackupOption(invocation, error);
  if (!backup) return Fail(io, "repair: " + error);
  int code = 0;
  interrupted = 0;
  BreakOnSignals signals([](int) { interrupted = 1; }, SA_RESETHAND);
  for (const std::string& path : invocation.operands) {
    if (interrupted) {  // this file and those after it are left as they are
      code = FailInterrupted(io, path);
      break;
    }
    if (RepairOne(path, drop_partial, force, *backup, io) != 0) {
      code = kExitError;
      if (interrupted) break;  // it has said so
    }
  }
  return code;
}

}  // namespace grabmovie
