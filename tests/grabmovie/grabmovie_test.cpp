// grabmovie info, check and repair on a table of movie files: the recorder's,
// cut recordings, headers that claim too much, cut-short frames, the headers
// the player refuses, and the 65 535-frame limit of the header. Also the
// command line's own answers: help, version, and bad usage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/grabmovie_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace {

namespace fs = std::filesystem;

// The recorder's frame size, kept in the header as two bytes with the low one first: 11666 is
// 0x2D92, stored as 0x92, 0x2D.
constexpr std::uint16_t kFrame = 11666;
// Bytes in a row. 11666 is 83 rows of 140 and 46 bytes more, so a frame's last row is only partly
// recorded.
constexpr std::uint16_t kRow = 140;

// Takes `a` by value and extends that copy, so a caller's own bytes stay as they were.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One movie file with what check, info and repair must make of it. The two optionals hold whole
// files, so a repair is compared byte for byte, and an empty one also means that no backup may
// appear.
struct HeaderCase {
  const char* name;
  Bytes file;
  int check_code;
  const char* check_says;         // part of check's line
  const char* json_has;           // part of info --json's object
  int repair_code;                // repair without options
  std::optional<Bytes> repaired;  // the file after repair; nullopt: left untouched
  std::optional<Bytes> dropped;   // after repair --drop-partial; nullopt: as `repaired`
};

// ctest lists a case by its name, not by its bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

// The first argument of MovieBytes is the number of the last frame, one less than the count: 4
// stands for 5 frames. It wraps in 16 bits, so 65535 stands for 0 frames and 65534 for the most a
// header can claim, 65535. Hence a file of 65536 frames has no header that fits it, and repair
// refuses it with code 2.
std::vector<HeaderCase> HeaderCases() {
  const Bytes five = FrameRecords(5, kFrame);
  // Two whole frames and 5000 bytes of a third. The filler value 3 makes the tail something that
  // can be compared.
  const Bytes two_and_a_bit = Concat(FrameRecords(2, kFrame), Bytes(5000, 3));
  const Bytes tiny_65535 = FrameRecords(1, 65535);  // 65 535 one-byte frames
  const Bytes tiny_65536 = FrameRecords(1, 65536);
  return {
      {"recorder's", MovieBytes(4, kFrame, kRow, five), 0, "whole, 5 frames",
       "\"as_recorded\": true, \"cut_recording\": false, \"whole\": true", 0, std::nullopt,
       std::nullopt},
      {"cut recording", MovieBytes(0, kFrame, kRow, five), 1,
       "header says 1 frame, the file holds 5 whole frames (a cut recording)",
       "\"header_frames\": 1, \"whole_frames\": 5, \"partial_bytes\": 0, \"as_recorded\": true, "
       "\"cut_recording\": true",
       0, MovieBytes(4, kFrame, kRow, five), std::nullopt},
      {"claims frames not there", MovieBytes(9, kFrame, kRow, five), 1,
       "header says 10 frames, the file holds 5 whole frames", "\"cut_recording\": false", 0,
       MovieBytes(4, kFrame, kRow, five), std::nullopt},
      {"cut short, counted", MovieBytes(2, kFrame, kRow, two_and_a_bit), 1,
       "header says 3 frames, the file holds 2 whole frames", "\"partial_bytes\": 5000", 0,
       MovieBytes(1, kFrame, kRow, two_and_a_bit),
       MovieBytes(1, kFrame, kRow, FrameRecords(2, kFrame))},
      {"cut short, not counted", MovieBytes(1, kFrame, kRow, two_and_a_bit), 1,
       "its last frame is cut short: 5000 of 11666 bytes", "\"whole\": false", 0, std::nullopt,
       MovieBytes(1, kFrame, kRow, FrameRecords(2, kFrame))},
      {"no frames", MovieBytes(65535, kFrame, kRow), 0, "whole, 0 frames", "\"whole\": true", 0,
       std::nullopt, std::nullopt},
      {"no frames, yet frames", MovieBytes(65535, kFrame, kRow, five), 1,
       "header says 0 frames, the file holds 5 whole frames", "\"cut_recording\": false", 0,
       MovieBytes(4, kFrame, kRow, five), std::nullopt},
      {"rows of 0 bytes", MovieBytes(0, kFrame, 0, five), 1,
       "not a movie: header says 11666-byte frames of 0-byte rows", "\"playable\": false", 2,
       std::nullopt, std::nullopt},
      {"past the frame buffer", MovieBytes(0, 29900, 102, FrameRecords(2, 29900)), 1,
       "past the player's 30001-byte frame buffer", "\"playable\": false", 2, std::nullopt,
       std::nullopt},
      {"past the screen", MovieBytes(0, 29000, 100, FrameRecords(2, 29000)), 1,
       "290 rows, past the end of the screen", "\"playable\": false", 2, std::nullopt,
       std::nullopt},
      {"shorter than a header", Bytes{1, 0, 0x92}, 1,
       "not a movie: 3 bytes, less than the 6-byte header", "\"size\": 3, \"playable\": false", 2,
       std::nullopt, std::nullopt},
      {"65535 frames", MovieBytes(65534, 1, 1, tiny_65535), 0, "whole, 65535 frames",
       "\"header_frames\": 65535, \"whole_frames\": 65535", 0, std::nullopt, std::nullopt},
      {"65535 frames, cut", MovieBytes(0, 1, 1, tiny_65535), 1,
       "the file holds 65535 whole frames (a cut recording)", "\"cut_recording\": true", 0,
       MovieBytes(65534, 1, 1, tiny_65535), std::nullopt},
      {"65536 frames", MovieBytes(0, 1, 1, tiny_65536), 1, "the file holds 65536 whole frames",
       "\"whole_frames\": 65536", 2, std::nullopt, std::nullopt},
      // Six bytes that count 65535 frames of nothing.
      {"frames of 0 bytes", MovieBytes(65534, 0, kRow), 1,
       "its frames are empty: the header says 65535 frames of 0 bytes", "\"whole\": false", 0,
       std::nullopt, std::nullopt},
  };
}

// Holds no state; it only ties the tests below to the table's row type.
class HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

// Runs one row through check, both forms of info, and then repair without and with --drop-partial.
// The reading commands come first, while the file is still as the row gives it.
TEST_P(HeaderTable, InfoCheckAndRepairSayAndDoWhatTheHeaderAndSizeCallFor) {
  const HeaderCase& c = GetParam();
  test_support::TempDir dir;
  const std::string file = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(file, c.file);

  const ToolRun check = RunTool({"check", file});
  EXPECT_EQ(check.code, c.check_code) << check.out << check.err;
  EXPECT_NE(check.out.find(c.check_says), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");

  // info reports and does not judge: it exits with 0 even for a file that cannot be played, where
  // check exits with 1.
  const ToolRun info = RunTool({"info", "--json", file});
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find(c.json_has), std::string::npos) << info.out;
  const ToolRun text = RunTool({"info", file});
  EXPECT_EQ(text.code, 0);
  // For a file with a fault the plain text must carry the same words as check, so one column of
  // the table serves both commands.
  EXPECT_NE(text.out.find(c.check_code == 0 ? "shows it whole" : c.check_says), std::string::npos)
      << text.out;

  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "--drop-partial" : "no options");
    // Written afresh for each pass, as the pass before may have repaired it.
    WriteBytes(file, c.file);
    std::vector<std::string> args = {"repair", file};
    // Options go in right after "repair". With both, the command reads repair --force
    // --drop-partial FILE.
    if (drop) args.insert(args.begin() + 1, "--drop-partial");
    // Headers other than the recorder's are rewritten only when insisted on.
    if (c.file.size() >= 6 && !(c.file[2] == (kFrame & 0xFF) && c.file[3] == kFrame >> 8)) {
      // Only the frame size in bytes 2 and 3 decides this. The row with 0-byte rows has the
      // recorder's frame size and so goes without --force, as does a file too short to have a
      // header.
      args.insert(args.begin() + 1, "--force");
    }
    const ToolRun repair = RunTool(args);
    EXPECT_EQ(repair.code, c.repair_code) << repair.out << repair.err;
    // `dropped` applies only in the second pass and only where a row sets it; otherwise both
    // passes expect the same file.
    const std::optional<Bytes>& expected = drop && c.dropped ? c.dropped : c.repaired;
    const fs::path backup = file + ".~1~";
    if (expected) {
      EXPECT_EQ(ReadBytes(file), *expected);
      EXPECT_EQ(ReadBytes(backup), c.file) << "the original is kept";
      // The exit code is not asked for here: a file whose count was put right may still end in a
      // partial frame, which check goes on reporting with code 1.
      EXPECT_EQ(RunTool({"check", file}).out.find("header says"), std::string::npos)
          << "the header now counts the whole frames";
      // Removed so that the second pass numbers its backup 1 again and the count of directory
      // entries below comes to 1.
      fs::remove(backup);
    } else {
      EXPECT_EQ(ReadBytes(file), c.file) << "left untouched";
      EXPECT_FALSE(fs::exists(backup));
      if (c.repair_code == 0) {
        // An untouched file with code 0 has two possible reasons: there was nothing to do, or the
        // only fault is a partial tail that repair drops on request alone.
        EXPECT_TRUE(repair.out.find("nothing to repair") != std::string::npos ||
                    repair.out.ends_with(": its last frame is cut short: add --drop-partial to "
                                         "drop it\n"))
            << repair.out;
      }
    }
    if (c.repair_code != 0) {
      EXPECT_EQ(std::count(repair.err.begin(), repair.err.end(), '\n'), 1) << repair.err;
      EXPECT_NE(repair.err.find("not changed"), std::string::npos) << repair.err;
    }
    // The movie itself is the one entry expected, its backup being either removed above or not
    // made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left";
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, HeaderTable, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "cut short, counted" becomes cutshortcounted. Names must still
                           // differ once stripped, which a new row has to respect.
                           std::string name;
                           for (const char ch : std::string(info.param.name)) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

TEST(Repair, KeepsEachOriginalAsTheNextNumberedBackupOrNoneWhenAsked) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "a.mov";
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(3, kFrame));
  WriteBytes(dir.path() / "a.mov.~7~", {1});
  // The x is not a number, so this file must not count when the next backup number is chosen; ~7~
  // is the highest and 8 follows.
  WriteBytes(dir.path() / "a.mov.~x~", {2});
  WriteBytes(file, cut);
  EXPECT_EQ(RunTool({"repair", file.string()}).code, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "a.mov.~8~"), cut) << "one past the highest, as GNU cp";
  // The first repair mended the file, so the cut version is put back to give the second run
  // something to do.
  WriteBytes(file, cut);
  const ToolRun none = RunTool({"repair", "--backup=none", file.string()});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_FALSE(fs::exists(dir.path() / "a.mov.~9~"));
  // Doing without a backup does not skip the repair: three frames are there, and the header now
  // stores 2.
  EXPECT_EQ(ReadBytes(file), MovieBytes(2, kFrame, kRow, FrameRecords(3, kFrame)));
}

TEST(Repair, SaysWhatItLeavesAndCheckNamesTheOptionThatDropsIt) {
  test_support::TempDir dir;
  const std::string file = (dir.path() / "QUIB0.MOV").string();
  const Bytes frames = Concat(FrameRecords(2, kFrame), Bytes(5000, 3));
  // The header counts three frames, but only two are whole, so there are two separate faults: the
  // count and the 5000-byte tail.
  WriteBytes(file, MovieBytes(2, kFrame, kRow, frames));
  const ToolRun repair = RunTool({"repair", file});
  EXPECT_EQ(repair.code, 0) << repair.err;
  // Two lines are expected, one for the count that was changed and one for the tail that was left.
  EXPECT_EQ(repair.out, file + ": LastFrame 2 -> 1 (2 frames); the original kept as " + file +
                            ".~1~\n" + file +
                            ": its last frame is cut short: add --drop-partial to drop it\n");
  const ToolRun check = RunTool({"check", file});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out, file +
                           ": its last frame is cut short: 5000 of 11666 bytes (grabmovie "
                           "repair --drop-partial drops it)\n");
  // The count is already right by now, so only the line about the tail remains, with no word of a
  // new backup.
  EXPECT_EQ(RunTool({"repair", file}).out,
            file + ": its last frame is cut short: add --drop-partial to drop it\n")
      << "and again, with nothing else to do";
  ASSERT_EQ(RunTool({"repair", "--drop-partial", file}).code, 0);
  EXPECT_EQ(RunTool({"check", file}).code, 0);
}

TEST(Repair, AFileThatShrinksWhileItIsRepairedIsSaidToHaveShrunk) {
  // A cut recording of 8000 frames, sparse, cut to one frame once the repaired copy is
  // begun (its temporary file is there). Tried until the cut lands during the copy.
  test_support::TempDir dir;
  const fs::path file = dir.path() / "QUIB0.MOV";
  // 93328006 bytes, enough for the copy to take a while. resize_file extends the file with zeros,
  // so little has to be written to set this up.
  const std::uint64_t size = 6 + 8000ull * kFrame;
  bool shrank = false;
  for (int attempt = 0; attempt < 10 && !shrank; ++attempt) {
    // An earlier attempt in which repair finished first leaves its backup behind, and that would
    // break the check below that none exists.
    fs::remove(file.string() + ".~1~");
    WriteBytes(file, MovieBytes(0, kFrame, kRow));
    fs::resize_file(file, size);
    // Shared by the two threads, hence atomic: it tells the cutter to give up when the repair is
    // over.
    std::atomic<bool> done = false;
    std::thread cutter([&] {
      while (!done) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
          // The temporary file's name starts with a dot and the movie's own name; its appearance
          // is the sign that the copy has begun.
          if (entry.path().filename().string().starts_with(".QUIB0.MOV.grabmovie-")) {
            fs::resize_file(file, 6 + kFrame);
            return;
          }
        }
      }
    });
    const ToolRun run = RunTool({"repair", file.string()});
    // Must come before the join. If the cutter did not catch sight of the temporary file, it would
    // loop on and the join would not return.
    done = true;
    cutter.join();
    if (run.code == 0) continue;  // the cut came after the copy
    EXPECT_EQ(run.err, "grabmovie: " + file.string() +
                           ": shrank while it was being repaired (from " + std::to_string(size) +
                           " bytes); not changed\n");
    // The movie stays as the cutter left it, one frame long: it is neither replaced by a partial
    // copy nor restored.
    EXPECT_EQ(fs::file_size(file), 6u + kFrame);
    EXPECT_FALSE(fs::exists(file.string() + ".~1~"));
    shrank = run.err.find("shrank") != std::string::npos;
  }
  EXPECT_TRUE(shrank) << "the cut never came during the copy";
}

// info --json is valid UTF-8 whatever bytes a file's name holds: others become U+FFFD.
TEST(Info, JsonNamesAFileInUtf8Always) {
  test_support::TempDir dir;
  const struct {
    const char* name;
    const char* shown;
  } kCases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x8E\xA5.MOV", "caf\xC3\xA9 \xF0\x9F\x8E\xA5.MOV"},  // é, a camera
      {"caf\xE9.MOV", "caf\\ufffd.MOV"},                                         // Latin-1
      {"\xC0\xAF\xED\xA0\x80.MOV",
       "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd.MOV"},  // overlong, surrogate
  };
  for (const auto& c : kCases) {
    const fs::path file = dir.path() / c.name;
    WriteBytes(file, MovieBytes(2, kFrame, kRow, FrameRecords(3, kFrame)));
    const ToolRun run = RunTool({"info", "--json", file.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The slash before and the quote after pin the whole file name, so nothing extra at either end
    // would pass.
    EXPECT_NE(run.out.find(std::string("/") + c.shown + "\""), std::string::npos) << run.out;
  }
}

// A symbolic link is followed: the movie it names is repaired, its backup beside it, and
// the link stays.
TEST(Repair, RepairsTheMovieALinkNamesAndKeepsTheLink) {
  test_support::TempDir dir;
  fs::create_directory(dir.path() / "movies");
  const fs::path real = dir.path() / "movies" / "QUIB0.MOV";
  const fs::path link = dir.path() / "link.MOV";
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(3, kFrame));
  WriteBytes(real, cut);
  // A relative target is resolved from the directory the link is in, so this names
  // movies/QUIB0.MOV wherever the test itself runs.
  fs::create_symlink(fs::path("movies") / "QUIB0.MOV", link);
  const ToolRun run = RunTool({"repair", link.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), MovieBytes(2, kFrame, kRow, FrameRecords(3, kFrame)));
  EXPECT_EQ(ReadBytes(dir.path() / "movies" / "QUIB0.MOV.~1~"), cut);
}

// A movie still open for writing (grabvga recording it) is left alone: its recorder would
// go on writing into the backup, and its frame count later into the repaired copy.
TEST(Repair, LeavesAMovieOpenForWritingAsItIs) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "QUIB0.MOV";
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(3, kFrame));
  WriteBytes(file, cut);
  {
    // Opened without O_TRUNC, so the bytes stay as they are and only the open descriptor can be
    // the reason for the refusal.
    const int writer = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const ToolRun run = RunTool({"repair", file.string()});
    ::close(writer);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("is open for writing"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), cut);
    EXPECT_FALSE(fs::exists(dir.path() / "QUIB0.MOV.~1~"));
  }
  // The same command on the same bytes now succeeds, which shows that the refusal hung on the open
  // descriptor alone.
  EXPECT_EQ(RunTool({"repair", file.string()}).code, 0) << "once it is closed";
  EXPECT_EQ(ReadBytes(file), MovieBytes(2, kFrame, kRow, FrameRecords(3, kFrame)));
}

TEST(Repair, ABreakSignalStopsItInOneLineWithEachFileRepairedOrAsItWas) {
  // Far more files than are repaired before the signal comes.
  test_support::TempDir dir;
  std::vector<std::string> args = {test_support::BuiltProgram("grabmovie"), "repair"};
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame));
  for (int i = 0; i < 300; ++i) {
    args.push_back((dir.path() / ("m" + std::to_string(i) + ".mov")).string());
    WriteBytes(args.back(), cut);
  }
  test_support::ProcessOptions options;
  options.send_signal = SIGTERM;
  options.signal_after_handler = true;
  const auto run = test_support::RunProcess(args, options);
  EXPECT_EQ(run.exit_code, 2);
  // One line for the whole run, not one for each file that was left undone.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("grabmovie: repair: interrupted; ")) << run.err;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // Temporary files start with a dot, while the movies and their backups start with m.
    EXPECT_TRUE(name.starts_with("m")) << "a temporary file is left: " << name;
    // The backup tells the two states apart. A movie without one was not reached or not finished,
    // and must still hold its original bytes.
    if (name.ends_with(".mov") && !fs::exists(entry.path().string() + ".~1~")) {
      EXPECT_EQ(ReadBytes(entry.path()), cut) << name;
    }
  }
}

TEST(Repair, RenamesANewFileOverTheOldWithItsPermissions) {
  // A reader holding the old file (a player mid-movie) keeps reading the old bytes.
  test_support::TempDir dir;
  const fs::path file = dir.path() / "QUIB0.MOV";
  const Bytes cut = MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame));
  WriteBytes(file, cut);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Root repairing another user's movie gives it back to that user, who could not read a
  // root-owned 0640 file.
  const bool root = ::geteuid() == 0;
  // Only root may give a file to another user, so an ordinary run checks just that the owner stays
  // the same.
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  // Opened before the repair, so it holds on to the old file. A rename leaves that file's bytes
  // alone, whereas writing in place would show the reader the new header.
  std::ifstream reader(file, std::ios::binary);
  ASSERT_EQ(RunTool({"repair", "--backup=none", file.string()}).code, 0);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(reader), {}), cut);
  // A newly created file would get its mode from the defaults, so the tool has to carry the old
  // mode over.
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // std::filesystem does not report a file's owner or group, hence the plain stat.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(st.st_gid, root ? 65534u : ::getegid());
}

TEST(FileNames, RepairExportAndImportWriteNamesAsLongAsANameCanBe) {
  // Their temporary files beside a 255-byte name must still fit a name.
  test_support::TempDir dir;
  // 251 letters and a 4-character extension make 255, the longest name that common Linux file
  // systems take.
  const std::string stem(251, 'm');
  const std::string movie = (dir.path() / (stem + ".MOV")).string();
  WriteBytes(movie, MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame)));
  // The order matters: export reads the movie that repair has just mended, and import then
  // replaces it. Backups are off because ".~1~" would bring the name to 259 characters.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"repair", "--backup=none", movie},
           {"export", movie, (dir.path() / (stem + ".gif")).string()},
           {"import", "--backup=none", "--frames=1", "pattern", movie}}) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0) << args.front() << ": " << run.err;
  }
  // The movie and the GIF, with no temporary file beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesBadUsageInOneLine) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* command : {"info", "check", "repair", "export", "import"}) {
    EXPECT_NE(help.out.find(std::string("grabmovie ") + command), std::string::npos) << command;
    const ToolRun own = RunTool({command, "--help"});
    EXPECT_EQ(own.code, 0) << command;
    EXPECT_TRUE(own.out.starts_with(std::string("Usage: grabmovie ") + command)) << own.out;
  }
  EXPECT_TRUE(RunTool({"--version"}).out.starts_with("grabmovie "));

  test_support::TempDir dir;
  const std::string file = (dir.path() / "m.mov").string();
  WriteBytes(file, MovieBytes(0, kFrame, kRow, FrameRecords(1, kFrame)));
  // No command, an unknown one, no file, a misspelled option, a value for an option that takes
  // none, an unknown backup mode, and then paths that are absent or not regular files. In the last
  // row "--help" is a file to look for, not a request for help.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate", file},
      {"info"},
      {"info", "--jsn", file},
      {"info", "--json=yes", file},
      {"repair", "--backup=simple", file},
      {"check", (dir.path() / "missing.mov").string()},
      {"check", dir.path().string()},
      {"info", dir.path().string()},
      {"repair", dir.path().string()},
      {"check", "/dev/null"},
      {"info", "--", "--help"},  // a file's name after "--"
  };
  for (const auto& args : bad) RunRefused(args);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // One readable file does not hide the other's failure: the exit code for the run is 2.
  EXPECT_EQ(RunTool({"check", file, (dir.path() / "missing").string()}).code, 2)
      << "a file that cannot be read outweighs a finding";
}

TEST(CommandLine, TheBuiltToolGivesItsExitCodesAndEscapesWhatItEchoes) {
  const std::string tool = test_support::BuiltProgram("grabmovie");
  test_support::TempDir dir;
  const std::string cut = (dir.path() / "cut.mov").string();
  WriteBytes(cut, MovieBytes(0, kFrame, kRow, FrameRecords(2, kFrame)));
  // The built program is run as a process of its own here, so its real exit codes and streams are
  // seen. The header counts 1 frame and the file holds 2, which is a finding: code 1, and nothing
  // on standard error.
  auto finding = test_support::RunProcess({tool, "check", cut});
  EXPECT_EQ(finding.exit_code, 1);
  EXPECT_EQ(finding.err, "");
  // The name holds the escape sequence that clears a terminal's screen. In the message its first
  // byte must come out as the four characters \x1B, so that the terminal shows it and does not
  // obey it.
  auto error = test_support::RunProcess({tool, "check", "no\x1b[2Jsuch"});
  EXPECT_EQ(error.exit_code, 2);
  EXPECT_EQ(error.err, "grabmovie: no\\x1B[2Jsuch: No such file or directory\n");
}

}  // namespace
}  // namespace grabmovie_test
