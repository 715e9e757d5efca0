// grabvga's movies: the file format the recorder writes, the recorder's keys,
// and the player, including the files it must refuse. Whole-program runs on
// the emulated PC, with a transcript of console, delay and file calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "grabvga/grabvga_program.h"
#include "grabvga/movie_file.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/logging_services.h"
#include "tests/support/program_run.h"

namespace grabvga {
namespace {

namespace fs = std::filesystem;
using test_support::Device;
using test_support::FieldDevice;
using test_support::ProgramRun;
using Bytes = std::vector<std::uint8_t>;

// Runs the whole of grabvga on scripted keys and checks what it leaves behind: the transcript of
// its calls, the QUIBn.MOV files in its working directory, and the screen. MovieRun does the run
// in its constructor, so a test builds one from a device, a key script and files to play, and then
// asks it questions. In a script, ~n lets n key tests go by, so the next key is found at test n +
// 1; the expected numbers of frames, passes and delays follow from that. A movie is six header
// bytes followed by records of equal size.
constexpr std::size_t kRecordBytes = 11666;
// 63 rows of 140 bytes: the part at the front of a record that the live picture fills.
constexpr std::size_t kPackedBytes = 8820;

// The values run from 1 to 12 and leave out 0, so a captured pixel can be told from a black one.
// Picture(1, 0) is 1 + 5 % 12 = 6.
std::uint8_t Picture(int line, int sample) {
  return static_cast<std::uint8_t>(1 + (line * 5 + sample * 3) % 12);
}

Bytes Header(std::uint16_t last_frame, std::uint16_t frame_bytes, std::uint16_t row_bytes) {
  const HeaderBytes h = EncodeHeader({last_frame, frame_bytes, row_bytes});
  return Bytes(h.begin(), h.end());
}

// A movie of frames filled with 1, 2, 3, ... (frame k all k + 1).
Bytes Movie(std::uint16_t frames, std::size_t frame_bytes = kRecordBytes,
            std::uint16_t row_bytes = 140) {
  // The header holds the number of the last frame and not the count, so five frames give 4. With
  // no frames the subtraction wraps to 65535, which is how an empty movie is marked.
  Bytes movie = Header(static_cast<std::uint16_t>(frames - 1),
                       static_cast<std::uint16_t>(frame_bytes), row_bytes);
  for (std::uint16_t k = 0; k < frames; ++k) {
    movie.insert(movie.end(), frame_bytes, static_cast<std::uint8_t>(k + 1));
  }
  return movie;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::uint16_t WordAt(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// A grabvga run on port 1 with files put in its working directory first, keeping the
// transcript of its calls.
struct MovieRun {
  std::unique_ptr<test_support::ProgramRunner> runner;
  std::string transcript;

  MovieRun(std::unique_ptr<devices::PortDevice> device, std::string keys,
           std::vector<std::pair<std::string, Bytes>> files = {}, std::uint64_t idle_tests = 0,
           std::function<void(const fs::path&)> also = {}) {
    ProgramRun run;
    run.ports[0] = std::move(device);
    run.keys = std::move(keys);
    run.stop_after_idle_key_tests = idle_tests;
    run.prepare = [files, also](machine::EmulatedPc&, const fs::path& dir) {
      for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
      if (also) also(dir);
    };
    runner =
        std::make_unique<test_support::ProgramRunner>(std::move(run), [this](pc::Services& pc) {
          test_support::LoggingServices log(pc);
          try {
            GrabVgaProgram(log);
          } catch (...) {
            // The log is local to this call, so its text must be copied out before the exception
            // leaves. A run that ends by an exception would otherwise have an empty transcript.
            transcript = log.transcript();
            throw;
          }
          transcript = log.transcript();
        });
  }
  int exit_code() const { return runner->exit_code(); }
  const std::uint8_t* graphics() const { return runner->machine().Graphics(); }
  std::optional<Bytes> File(const std::string& name) const { return runner->File(name); }
  // The frame numbers the player wrote, in order, for `movie`.
  std::vector<int> FramesShown(const std::string& movie) const {
    std::vector<int> frames;
    // The word "Showing" keeps out the recorder's rows, which read "Movie:QUIB0.MOV Frame:1".
    // std::stoi below stops at the space behind the number.
    const std::string row = "Showing Movie:" + movie + " Frame:";
    for (std::size_t at = transcript.find(row); at != std::string::npos;
         at = transcript.find(row, at + 1)) {
      frames.push_back(std::stoi(transcript.substr(at + row.size())));
    }
    return frames;
  }
  std::size_t Count(const std::string& text) const {
    std::size_t n = 0;
    for (std::size_t at = transcript.find(text); at != std::string::npos;
         at = transcript.find(text, at + 1)) {
      ++n;
    }
    return n;
  }
};

// Screen pixels of the picture area (rows 0..151, above the status rows) that are not 0.
int LitPixels(const std::uint8_t* graphics) {
  return static_cast<int>(
      std::count_if(graphics, graphics + 152 * 320, [](std::uint8_t b) { return b != 0; }));
}

// ---- The format and the recorder ----

TEST(MovieFile, HeaderWordsAreLowByteFirst) {
  EXPECT_EQ(Header(0x1234, 11666, 140), (Bytes{0x34, 0x12, 0x92, 0x2D, 0x8C, 0x00}));
  const MovieHeader h = DecodeHeader({0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(h.LastFrame, 0xFFFF);
  EXPECT_EQ(h.FrameBytes, 0x0201);
  EXPECT_EQ(h.RowBytes, 0x0403);
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(65535), "65535");
}

TEST(Recorder, SnapshotIsOneFrameOfThePackedPicture) {
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~6 F ~1");
  const std::optional<Bytes> movie = run.File("QUIB0.MOV");
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->size(), 6 + kRecordBytes);
  EXPECT_EQ(WordAt(*movie, 0), 0);
  EXPECT_EQ(WordAt(*movie, 2), 11666);
  EXPECT_EQ(WordAt(*movie, 4), 140);
  const std::uint8_t* record = movie->data() + 6;
  for (int r = 0; r < 63; ++r) {
    for (int j = 0; j < 70; ++j) {
      ASSERT_EQ(record[140 * r + 2 * j], Picture(4 * r, j)) << "row " << r << " sample " << j;
      ASSERT_EQ(record[140 * r + 2 * j + 1], Picture(4 * r + 1, j))
          << "row " << r << " sample " << j;
    }
  }
  EXPECT_TRUE(std::all_of(record + kPackedBytes, record + kRecordBytes, [](std::uint8_t b) {
    return b == 0;
  })) << "nothing played: the rest of the record is zero";
  // The header goes out first and then the record. The reset returns to the start of the file, so
  // the last write of 2 bytes replaces just the header's frame number.
  EXPECT_NE(run.transcript.find(
                "[assign QUIB0.MOV][rewrite][write 6][write 11666][reset][write 2][close]"),
            std::string::npos);
  EXPECT_EQ(run.Count("@1,24;"), 0u) << "a snapshot writes no movie row";
}

TEST(Recorder, MovieEndedBeforeAnyCaptureHasNoFrames) {
  MovieRun run(Device("none"), "M x");
  // With no device no frame is captured, so the last frame number is 0 - 1, which wraps to 65535,
  // and the file is the six header bytes alone.
  EXPECT_EQ(run.File("QUIB0.MOV"), (Header(65535, 11666, 140)));
  EXPECT_EQ(run.Count("Movie on"), 0u);
}

TEST(Recorder, FiveCapturesBetweenMAndTheKeyGiveFiveFrames) {
  // One capture is made before each key test, including the test that finds x, so ~4 gives 4 + 1 =
  // 5 frames and a last frame number of 4.
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 M ~4 x ~1");
  const std::optional<Bytes> movie = run.File("QUIB0.MOV");
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->size(), 6 + 5 * kRecordBytes);
  EXPECT_EQ(WordAt(*movie, 0), 4);
  // Each good capture: the frame appended, then rows 24, 25 and 22.
  std::string rows;
  for (int k = 1; k <= 5; ++k) {
    rows += "[write 11666]@1,24;Movie:QUIB0.MOV Frame:" + std::to_string(k) +
            "  @1,25;Movie on  @1,22;          ";
  }
  EXPECT_NE(run.transcript.find(rows), std::string::npos) << run.transcript;
  EXPECT_EQ(run.Count("Frame:6"), 0u);
  EXPECT_EQ(run.runner->ConsoleRow(24), "Movie:QUIB0.MOV Frame:5") << "kept after the recording";
  EXPECT_EQ(run.runner->ConsoleRow(25), "Movie off");
}

TEST(Recorder, MDuringARecordingStartsTheNextMovie) {
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 M ~1 M ~2 x ~1");
  EXPECT_EQ(WordAt(*run.File("QUIB0.MOV"), 0), 1);
  EXPECT_EQ(run.File("QUIB0.MOV")->size(), 6 + 2 * kRecordBytes);
  EXPECT_EQ(WordAt(*run.File("QUIB1.MOV"), 0), 2);
}

TEST(Recorder, EleventhMovieOverwritesTheFirst) {
  // F writes a record even with no device, and each one takes the next number, so ten of them use
  // up 0 to 9. M then comes back to 0, and QUIB0.MOV shrinks from 11672 bytes to the 6 of an empty
  // movie.
  std::string keys;
  for (int i = 0; i < 10; ++i) keys += "F ";
  MovieRun run(Device("none"), keys + "M x");
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE("QUIB" + std::to_string(n));
    const auto movie = run.File("QUIB" + std::to_string(n) + ".MOV");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->size(), 6 + kRecordBytes);
  }
  EXPECT_EQ(run.File("QUIB0.MOV"), (Header(65535, 11666, 140))) << "the eleventh movie";
  EXPECT_FALSE(run.File("QUIB10.MOV"));
}

TEST(Recorder, FailedCreateGoesOnCounting) {
  // The directory stands where QUIB0.MOV should be created, so the create fails. The space after
  // the number in the searches below keeps Frame:1 from matching a Frame:10.
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 M ~2 x F ~1", {}, 0,
               [](const fs::path& dir) { fs::create_directory(dir / "QUIB0.MOV"); });
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(run.Count("Movie:QUIB0.MOV Frame:" + std::to_string(k) + " "), 1u);
  EXPECT_TRUE(fs::is_directory(run.runner->work_dir() / "QUIB0.MOV"));
  EXPECT_EQ(run.File("QUIB1.MOV")->size(), 6 + kRecordBytes) << "the next number still works";
  EXPECT_EQ(run.runner->ConsoleRow(22), "");
  EXPECT_EQ(run.runner->ConsoleRow(25), "Movie off");
}

TEST(Recorder, CtrlBreakKeepsTheFramesWrittenSoFar) {
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 M ~3 Ctrl+Break");
  EXPECT_EQ(run.exit_code(), 255);
  const auto movie = run.File("QUIB0.MOV");
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->size(), 6 + 4 * kRecordBytes);
  // The frame number is written as 0 at first and set when the recording is closed. The break
  // skips that step, so four whole records lie behind a header that speaks of one.
  EXPECT_EQ(WordAt(*movie, 0), 0) << "the count is never patched";
  EXPECT_EQ(run.runner->machine().CurrentVideoMode(), pc::kMode13h);
}

TEST(Recorder, RecordAfterPlaybackCarriesThePlayedBytesBeyondThePicture) {
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 5 ~1 F ~1", {{"QUIB5.MOV", Movie(1)}});
  const auto movie = run.File("QUIB0.MOV");
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->size(), 6 + kRecordBytes);
  // Player and recorder share one frame buffer. The live picture rewrites its first 8820 bytes, so
  // the other 2846 still hold the 1s of the played frame and go into the record.
  EXPECT_TRUE(std::all_of(movie->begin() + 6 + kPackedBytes, movie->end(),
                          [](std::uint8_t b) { return b == 1; }));
  EXPECT_EQ((*movie)[6], Picture(0, 0));
}

// ---- The player ----

TEST(Player, PlaysEveryFrameWithItsNumberAndA50msWait) {
  MovieRun run(Device("none"), "5 ~20", {{"QUIB5.MOV", Movie(5)}});
  std::string expected = "[assign QUIB5.MOV][reset][read 6/6]";
  for (int k = 0; k < 5; ++k) {
    expected += "[read 11666/11666]@1,24;Showing Movie:QUIB5.MOV Frame:" + std::to_string(k) +
                " [delay 50]";
  }
  expected += "[close]@1,24;" + std::string(34, ' ') + "@1,20;";
  EXPECT_NE(run.transcript.find(expected), std::string::npos) << run.transcript;
  // The last frame stands: 84 rows of 140, the last taking 94 bytes from beyond the record.
  const std::uint8_t* g = run.graphics();
  for (int r = 0; r < 84; ++r) {
    for (int c = 0; c < 320; ++c) {
      const int at = 140 * r + c;
      // Row 83 starts at byte 140 * 83 = 11620, so its first 46 columns are the end of the record
      // and the next 94 are 0.
      const std::uint8_t want = c < 140 && at < static_cast<int>(kRecordBytes) ? 5 : 0;
      ASSERT_EQ(g[320 * r + c], want) << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ(run.Count("[delay 50]"), 5u);
}

TEST(Player, KeyPendingAfterFrame2EndsThePassAndThenActs) {
  struct Then {
    std::string key;
    std::function<void(const MovieRun&)> check;
  };
  const Then cases[] = {
      {"S",
       [](const MovieRun& run) {
         // Frozen: frame 2 (all 3s) still fills the picture area.
         EXPECT_EQ(run.graphics()[0], 3);
         EXPECT_EQ(run.graphics()[320 * 70 + 139], 3);
         EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
       }},
      {"x",
       [](const MovieRun& run) {
         // Live again in rows 0..62; rows 63..83 keep the frame's lower rows.
         EXPECT_EQ(run.graphics()[0], Picture(0, 0));
         EXPECT_EQ(run.graphics()[320 * 62 + 139], Picture(4 * 62 + 1, 69));
         EXPECT_EQ(run.graphics()[320 * 63], 3);
         EXPECT_EQ(run.graphics()[320 * 82 + 139], 3);
       }},
      {"3",
       [](const MovieRun& run) {
         EXPECT_EQ(run.FramesShown("QUIB3.MOV"), (std::vector<int>{0, 1}));
         EXPECT_EQ(run.graphics()[0], 2);
       }},
      {"Esc", [](const MovieRun& run) { EXPECT_EQ(run.exit_code(), 0); }},
  };
  for (const Then& then : cases) {
    SCOPED_TRACE("then " + then.key);
    MovieRun run(std::make_unique<FieldDevice>(Picture), "5 ~2 " + then.key + " ~8",
                 {{"QUIB5.MOV", Movie(5)}, {"QUIB3.MOV", Movie(2)}});
    // A pending key does not end the pass at once. The next record in the file, all 3s, is still
    // read and drawn, but under the number 5, one past the header's last frame, and the pass ends
    // after it.
    EXPECT_EQ(run.FramesShown("QUIB5.MOV"), (std::vector<int>{0, 1, 5}));
    EXPECT_NE(run.transcript.find("Frame:5 [delay 50][close]@1,24;" + std::string(34, ' ')),
              std::string::npos);
    then.check(run);
  }
}

TEST(Player, RepeatPlaysTheCurrentMovieUntilAKey) {
  // The digit plays QUIB5 once (5 key tests); 'R' then repeats it, one key test per frame
  // and one at the end of each pass.
  MovieRun once_more(Device("none"), "5 ~5 R ~13 x", {{"QUIB5.MOV", Movie(5)}});
  // A repeated pass of five frames takes 6 key tests, so ~13 covers two full passes and the first
  // frame of a third. The next test finds x, and one more frame is shown as 5. Together with the
  // digit's own pass the file is opened 4 times.
  EXPECT_EQ(once_more.FramesShown("QUIB5.MOV"),
            (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 5}));
  EXPECT_EQ(once_more.Count("[reset]"), 4u);

  // A key that comes in the wait after the last frame ends the pass with no frame more.
  MovieRun at_pass_end(Device("none"), "5 ~5 R ~5 x", {{"QUIB5.MOV", Movie(5)}});
  EXPECT_EQ(at_pass_end.FramesShown("QUIB5.MOV"), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
  EXPECT_EQ(at_pass_end.Count("[reset]"), 2u);
}

TEST(Player, RepeatsTheMovieJustRecorded) {
  MovieRun run(std::make_unique<FieldDevice>(Picture), "~4 F R ~2 x");
  EXPECT_EQ(run.FramesShown("QUIB0.MOV"), (std::vector<int>{0, 1}));
  EXPECT_EQ(run.graphics()[1], Picture(1, 0));
}

TEST(Player, MovieWithNoFramesShowsNothingAndIsReopenedUntilAKey) {
  // A last frame of 65535 means 65535 + 1 frames, which wraps to 0. Such a pass still waits once
  // and, under R, tests for a key once: ~4 lets four passes go by and the fifth finds x.
  MovieRun run(Device("none"), "6 ~1 R ~4 x", {{"QUIB6.MOV", Header(65535, 11666, 140)}});
  EXPECT_TRUE(run.FramesShown("QUIB6.MOV").empty());
  EXPECT_EQ(run.Count("[reset]"), 6u) << "once for the digit, five passes of 'R'";
  EXPECT_EQ(run.Count("[delay 50]"), 6u);
  EXPECT_EQ(LitPixels(run.graphics()), 0);
}

TEST(Player, KeyEndsAMovieOf65535FramesAtItsCount) {
  // Count 65 535: the frame numbered with the count is the last even though the next
  // number wraps to 0. Its five digits outlast the 34 spaces that clear row 24.
  Bytes movie = Header(65534, 11666, 140);
  movie.insert(movie.end(), kRecordBytes, 4);
  MovieRun run(Device("none"), "9 x ~2", {{"QUIB9.MOV", movie}});
  EXPECT_EQ(run.FramesShown("QUIB9.MOV"), (std::vector<int>{65535}));
  // The text in front of the number is 14 + 9 + 7 = 30 characters long, so 34 spaces cover four
  // digits and the fifth stays in column 35.
  EXPECT_EQ(run.runner->ConsoleRow(24), std::string(34, ' ') + "5");
}

TEST(Player, FrameCutShortKeepsTheEarlierBytes) {
  Bytes movie = Movie(1);
  movie[0] = 1;  // two frames, the second only 100 bytes long
  movie.insert(movie.end(), 100, 9);
  MovieRun run(Device("none"), "7 ~4", {{"QUIB7.MOV", movie}});
  EXPECT_EQ(run.FramesShown("QUIB7.MOV"), (std::vector<int>{0, 1}));
  EXPECT_NE(run.transcript.find("[read 11666/100]"), std::string::npos);
  // The short read replaces bytes 0 to 99 of the buffer and leaves the first frame's 1s from byte
  // 100 on. Screen row 1 is drawn from byte 140, so it still shows 1.
  EXPECT_EQ(run.graphics()[99], 9);
  EXPECT_EQ(run.graphics()[100], 1);
  EXPECT_EQ(run.graphics()[320], 1);
}

struct HeaderCase {
  std::string name;
  std::optional<Bytes> file;  // nullopt: no file
  bool plays;
};

// The cases lie on both sides of two limits. FrameBytes + RowBytes must fit in the buffer's 30001
// bytes: 29681 + 320 plays and one byte more does not. The rows must also end on the screen: 28001
// bytes in rows of 140 fit the buffer but need a 201st row, as do 29852 bytes in rows of 149. With
// a RowBytes of 0, drawing would not advance towards FrameBytes at all.
std::vector<HeaderCase> HeaderCases() {
  auto movie = [](std::uint16_t frame_bytes, std::uint16_t row_bytes) {
    Bytes m = Header(0, frame_bytes, row_bytes);
    m.insert(m.end(), frame_bytes, 1);
    return m;
  };
  return {
      {"no_file", std::nullopt, false},
      {"empty_file", Bytes{}, false},
      {"header_of_3_bytes", Bytes{0, 0, 0x92}, false},
      {"header_of_5_bytes", Bytes{0, 0, 0x92, 0x2D, 0x8C}, false},
      {"row_bytes_0", movie(11666, 0), false},
      {"frame_bytes_over_the_buffer", movie(30001 - 320 + 1, 320), false},
      {"frame_bytes_at_the_buffer", movie(30001 - 320, 320), true},
      {"rows_past_row_199", movie(200 * 140 + 1, 140), false},
      {"rows_to_row_199", movie(200 * 140, 140), true},
      {"rows_of_149_past_the_screen_end", movie(30001 - 149, 149), false},
      {"rows_of_150_to_row_198", movie(199 * 150, 150), true},
      {"row_longer_than_the_buffer", movie(0, 30002), false},
      {"row_as_long_as_the_buffer", movie(0, 30001), true},
      {"words_that_wrap", Header(0, 65535, 65535), false},
  };
}

void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.name;
}

class MalformedMovie : public testing::TestWithParam<HeaderCase> {};

TEST_P(MalformedMovie, PlaysOnlyWhatFits) {
  const HeaderCase& c = GetParam();
  std::vector<std::pair<std::string, Bytes>> files;
  if (c.file) files.emplace_back("QUIB8.MOV", *c.file);
  MovieRun run(Device("none"), "8 ~3", files);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
  EXPECT_EQ(!run.FramesShown("QUIB8.MOV").empty(), c.plays);
  EXPECT_EQ(LitPixels(run.graphics()) != 0, c.plays);
  EXPECT_EQ(run.Count("[delay 50]"), 1u) << "a pass that draws nothing still waits";
  // The text stops before the number of bytes got, which differs from case to case. Even a missing
  // file is assigned, reset and read.
  const std::size_t closed = run.transcript.find("[assign QUIB8.MOV][reset][read 6/");
  ASSERT_NE(closed, std::string::npos);
  EXPECT_LT(run.transcript.find("[close]", closed),
            run.transcript.find("@1,24;" + std::string(34, ' '), closed))
      << "the file is closed, then row 24 cleared";
}

// The case names become part of the test names, so they must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Headers, MalformedMovie, testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Player, RepeatBeforeAnyMovieWaitsForAKey) {
  // No movie has been played or recorded yet, so R opens nothing, not even the QUIB.MOV that lies
  // there. Each pass still waits 50 ms: three find no key and the fourth finds x.
  MovieRun run(Device("none"), "R ~3 x", {{"QUIB.MOV", Movie(1)}});
  EXPECT_EQ(run.Count("[assign"), 0u);
  EXPECT_EQ(run.Count("[reset]"), 0u);
  EXPECT_EQ(run.Count("[delay 50]"), 4u);
  EXPECT_EQ(LitPixels(run.graphics()), 0);
  EXPECT_EQ(run.exit_code(), machine::kStoppedExitCode);
}

}  // namespace
}  // namespace grabvga
