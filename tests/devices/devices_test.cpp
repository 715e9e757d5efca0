// The devices that need no outside library (the pattern, `none`, `stream:`)
// and the table that turns a --lptN= value into a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_table.h"
#include "devices/ffmpeg/ffmpeg_source.h"
#include "devices/pattern_source.h"
#include "devices/ppdev/ppdev_port.h"
#include "devices/simulated_digitiser.h"
#include "devices/status_stream.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using pc::kSamplePeriod;

// The length of one field in machine ticks, the unit of the times given to Read.
constexpr Ticks kFieldTicks = kFieldSamples * kSamplePeriod;

// A directory of its own for each test, removed at the end.
class TempDir {
 public:
  // The process id keeps test processes that run at once apart, and the first remove_all clears
  // what an earlier process with the same id left behind. The name is the same for every instance
  // in a process, so only one may be alive at a time.
  TempDir() : path_(fs::path(testing::TempDir()) / ("devices_test_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // A copy's destructor would delete the directory while the other object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string file = (path_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// --- pattern ---

TEST(PatternSource, ShowsAllThirteenGreyStepsAndABar) {
  PatternSource pattern;
  const GreyPicture& picture = pattern.PictureAt(0);
  std::set<unsigned> steps;
  for (int band = 0; band < PatternSource::kBands; ++band) {
    SCOPED_TRACE("band " + std::to_string(band));
    const int top = PatternSource::BandTop(band);
    // An empty band would let the loops below pass without checking a sample.
    ASSERT_LT(top, PatternSource::BandTop(band + 1));
    const int bar = PatternSource::BarLeft(0);
    for (int line = top; line < PatternSource::BandTop(band + 1); ++line) {
      for (int j = 0; j < kPictureSamples; ++j) {
        const unsigned g = BrightnessOfLuma(picture.luma[line * kPictureSamples + j]);
        const bool on_bar = j >= bar && j < bar + PatternSource::kBarSamples;
        // The bar contrasts with its band: white (12) on bands 0 to 5, black (0) on bands 6 to 12.
        // Band 5 therefore expects 5 with a bar of 12, and band 6 expects 6 with a bar of 0.
        const unsigned want = !on_bar ? static_cast<unsigned>(band) : band < 6 ? 12u : 0u;
        ASSERT_EQ(g, want) << "line " << line << " sample " << j;
        // Bar samples are left out, so the 13 steps counted at the end must come from the bands
        // themselves.
        if (!on_bar) steps.insert(g);
      }
    }
  }
  EXPECT_EQ(steps.size(), 13u);
  // The top of the band after the last is the end of the picture, so the bands leave no line
  // uncovered.
  EXPECT_EQ(PatternSource::BandTop(PatternSource::kBands), kPictureLines);
}

TEST(PatternSource, BarMovesWithMachineTimeOnly) {
  PatternSource pattern;
  PatternSource again;
  constexpr Ticks kStep = PatternSource::kBarStepTicks;
  std::set<int> lefts;
  std::uint64_t last_serial = 0;
  std::vector<std::uint8_t> last;
  // Every 4th bar step over one bounce period (about 3 s): the bar reaches both ends.
  for (int step = 0; step <= PatternSource::kBarSteps; step += 4) {
    SCOPED_TRACE("step " + std::to_string(step));
    const GreyPicture& picture = pattern.PictureAt(step * kStep);
    // A second source given the same times must draw the same picture, so the result depends on
    // the time passed in and not on the instance.
    EXPECT_EQ(picture.luma, again.PictureAt(step * kStep).luma);  // deterministic
    EXPECT_NE(picture.luma, last);
    // `last_serial` starts at 0, so this also requires the first picture's serial to be other than
    // 0.
    EXPECT_NE(picture.serial, last_serial);
    // Copied, not referenced, so that the checks below compare with this step's picture whatever
    // the next call does to the source.
    last = picture.luma;
    last_serial = picture.serial;
    // Up to the next step, nothing changes.
    const GreyPicture& later = pattern.PictureAt(step * kStep + kStep - 1);
    // The time asked for is the last tick before the next step, so the whole step must share one
    // serial and one picture.
    EXPECT_EQ(later.serial, last_serial);
    EXPECT_EQ(later.luma, last);
    lefts.insert(PatternSource::BarLeft(step * kStep));
  }
  // The set is ordered: its first element is the leftmost position seen and its last the
  // rightmost, where the bar's right edge touches the picture's.
  EXPECT_EQ(*lefts.begin(), 0);
  EXPECT_EQ(*lefts.rbegin(), kPictureSamples - PatternSource::kBarSamples);
  EXPECT_GT(PatternSource::kBarSteps * kStep, 2 * pc::kTicksPerSecond);
  EXPECT_LT(PatternSource::kBarSteps * kStep, 4 * pc::kTicksPerSecond);
}

// Left edge of the bar on field line `line` of the field that starts at `field_start`, as
// the pattern digitiser sends it at phase 0 (white reads level 3, bands 0 and 12 read 0 and 3).
int BarOnLine(PortDevice& device, Ticks field_start, int line, bool bar_is_white) {
  // `line` counts from the end of the vertical sync, not from the first picture line, so callers
  // add kPictureFirstLine themselves.
  const Ticks line_start =
      field_start + (kVerticalSyncSamples + line * kLineSamples) * kSamplePeriod;
  for (int j = 0; j < kPictureSamples; ++j) {
    const Ticks at = line_start + (kPictureFirstPosition + j) * kSamplePeriod;
    const unsigned level = pc::SampleLevel(device.Read(PortRegister::kStatus, at));
    // A white bar is the first sample at level 3, and a black one the first that is not. This
    // works only where the background is the opposite, as in bands 0 and 12.
    if ((level == 3) == bar_is_white) return j;
  }
  // No sample matched; -1 cannot be mistaken for a position.
  return -1;
}

TEST(PatternDigitiser, PictureHoldsStillWithinAFieldAndMovesOverASecond) {
  OpenedDevice opened = OpenDevice("pattern", {});
  ASSERT_TRUE(opened.device);
  // `opened` owns the device, so this reference is good only while `opened` lives.
  PortDevice& device = *opened.device;
  // Phase 0 must be selected before any read, since BarOnLine expects the levels of that phase.
  device.Write(PortRegister::kData, pc::PhaseDataValue(0), 0);
  // A field in which the pattern's bar takes a step between the first and the last
  // picture line.
  const Ticks step_time = 2 * PatternSource::kBarStepTicks;
  // Integer division rounds down to a whole field: a step 2.7 fields after the first field start
  // gives the start of field 2, counted from 0.
  const Ticks field_start = (step_time - devices::kFirstFieldStart) / kFieldTicks * kFieldTicks +
                            devices::kFirstFieldStart;
  const int first_line = kPictureFirstLine;
  const int last_line = kPictureFirstLine + kPictureLines - 1;
  const Ticks step_sample = (step_time - field_start) / kSamplePeriod;
  // These two checks guard the premise: the step must come after the first picture line has ended
  // and before the last begins. If changed timing constants moved it elsewhere, the test would
  // stop here instead of passing without having tested anything.
  ASSERT_GT(step_sample, kVerticalSyncSamples + (first_line + 1) * kLineSamples);
  ASSERT_LT(step_sample, kVerticalSyncSamples + last_line * kLineSamples);

  const int top = BarOnLine(device, field_start, first_line, true);
  // The last picture line is in band 12, whose background reads as white, so here the bar is
  // searched for as black.
  const int bottom = BarOnLine(device, field_start, last_line, false);
  // The picture shown is the one for the field's start, not for the moment a line is read.
  EXPECT_EQ(top, PatternSource::BarLeft(field_start));
  EXPECT_EQ(bottom, top);  // read after the step, still the field's first picture

  // Whole fields are added, so this is again a field start, as BarOnLine needs.
  const Ticks second_later = field_start + 50 * kFieldTicks;
  EXPECT_NE(BarOnLine(device, second_later, first_line, true), top);
}

// --- none ---

TEST(UnpluggedPort, StatusNeverChangesAndLatchesReadBack) {
  UnpluggedPort port;
  EXPECT_EQ(port.Name(), "none");
  // The times are the start, a moment inside a sample and one several fields on; none may affect
  // the status.
  for (Ticks now : {Ticks{0}, kSamplePeriod * 7 + 3, 5 * kFieldTicks}) {
    EXPECT_EQ(port.Read(PortRegister::kStatus, now), kFloatingStatus);
  }
  // A floating port reads with the sync bit clear and at the top sample level.
  EXPECT_EQ(kFloatingStatus & pc::kSyncBit, 0);
  EXPECT_EQ(pc::SampleLevel(kFloatingStatus), 3u);
  std::vector<std::uint8_t> block(1000, 0);
  port.ReadBlock(PortRegister::kStatus, block.data(), block.size(), 0);
  EXPECT_EQ(block, std::vector<std::uint8_t>(1000, kFloatingStatus));

  port.Write(PortRegister::kData, pc::PhaseDataValue(2), 0);
  port.Write(PortRegister::kControl, pc::kControlAtSetup, 0);
  EXPECT_EQ(port.Read(PortRegister::kData, 0), pc::PhaseDataValue(2));
  EXPECT_EQ(port.Read(PortRegister::kControl, 0), pc::kControlAtSetup);
  // Read again after both writes: the latches keep their values without disturbing the status.
  EXPECT_EQ(port.Read(PortRegister::kStatus, 0), kFloatingStatus);
}

// --- stream:PATH ---

TEST(StatusStream, LoopsOneBytePerReadAndIgnoresWrites) {
  TempDir dir;
  // Seven bytes, so that the block sizes used below do not match the loop's length.
  const std::vector<std::uint8_t> bytes = {0x80, 0x10, 0x30, 0x70, 0x00, 0xF0, 0x81};
  const std::string path = dir.Write("cap.bin", bytes);
  std::string error;
  auto by_read = OpenStatusStream(path, error);
  ASSERT_TRUE(by_read) << error;
  // A second device on the same file starts at the first byte with its own position, so single
  // reads and block reads can be compared over the same stretch.
  auto by_block = OpenStatusStream(path, error);
  ASSERT_TRUE(by_block) << error;
  EXPECT_EQ(by_read->Name(), "stream:" + path);

  // Reads take successive bytes whatever the time and whatever is written.
  std::vector<std::uint8_t> read;
  // 3 * 7 + 2 = 23 reads: three full loops and two bytes of a fourth.
  for (std::size_t i = 0; i < 3 * bytes.size() + 2; ++i) {
    by_read->Write(PortRegister::kData, static_cast<std::uint8_t>(i * 64 + 63), 0);
    by_read->Write(PortRegister::kControl, static_cast<std::uint8_t>(i), 0);
    // Data and control reads return the latches and take no byte from the stream; otherwise the
    // index checked below would drift.
    EXPECT_EQ(by_read->Read(PortRegister::kData, 0), static_cast<std::uint8_t>(i * 64 + 63));
    EXPECT_EQ(by_read->Read(PortRegister::kControl, 0), static_cast<std::uint8_t>(i));
    // The time alternates between 0 and one field later, so it also runs backwards.
    read.push_back(by_read->Read(PortRegister::kStatus, static_cast<Ticks>(i % 2) * kFieldTicks));
    EXPECT_EQ(read.back(), bytes[i % bytes.size()]) << "read " << i;
  }

  // Blocks of awkward sizes go on where the last left off, across the loop.
  std::vector<std::uint8_t> blocks(read.size() + 1, 0xA5);
  // The blocks cover bytes 0 to 4, 5 to 13 and 14 to 22. The second crosses the loop at 7 and ends
  // exactly on one at 14; the third crosses at 21.
  by_block->ReadBlock(PortRegister::kStatus, blocks.data(), 5, 0);
  by_block->ReadBlock(PortRegister::kStatus, blocks.data() + 5, 9, 0);
  by_block->ReadBlock(PortRegister::kStatus, blocks.data() + 14, read.size() - 14, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(blocks.begin(), blocks.end() - 1), read);
  // The spare byte past the last block must keep its filler, which shows that ReadBlock writes no
  // more than it was asked for.
  EXPECT_EQ(blocks.back(), 0xA5);
}

TEST(StatusStream, RefusesFilesItCannotUse) {
  TempDir dir;
  const std::string empty = dir.Write("empty.bin", {});
  const std::string missing = (dir.path() / "missing.bin").string();
  const std::string folder = dir.path().string();
  // Sparse files: cheap to make.
  const auto sized = [&](const std::string& name, std::uintmax_t bytes) {
    // Write makes an empty file, and resize_file then extends it without writing data.
    const std::string path = dir.Write(name, {});
    fs::resize_file(path, bytes);
    return path;
  };
  const std::string big = sized("big.bin", kMaxStreamBytes + 1);
  // A minute of a live run, which the default recording limit lets through.
  const std::string minute = sized("minute.bin", std::uintmax_t{72} << 20);
  // One byte over the limit and exactly on it: the limit itself is still allowed.
  const std::string over_limit = sized("over.bin", 4097);
  const std::string at_limit = sized("at.bin", 4096);

  struct Case {
    std::string path;
    std::string error;  // empty: opens
    // Cases that leave this out run with the default limit, which appears in the message as 1 GiB.
    std::size_t limit = kMaxStreamBytes;
  };
  const Case cases[] = {
      {missing, "stream:" + missing + ": No such file or directory"},
      {empty, "stream:" + empty + ": the file is empty"},
      {folder, "stream:" + folder + ": Is a directory"},
      {big, "stream:" + big + ": the file is larger than 1 GiB"},
      {minute, ""},
      {over_limit, "stream:" + over_limit + ": the file is larger than 4096 bytes", 4096},
      {at_limit, "", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    auto device = OpenStatusStream(c.path, error, c.limit);
    EXPECT_EQ(error, c.error);
    // A device and an error exclude each other: a refusal gives null and a message, a success
    // neither.
    EXPECT_EQ(device == nullptr, !c.error.empty());
  }
}

// A pipe's size is not known before it is read: the limit holds as the bytes come.
TEST(StatusStream, ReadsAPipeUpToTheLimit) {
  TempDir dir;
  // The same pair of sizes as for files: 4096 must open and 4097 must be refused.
  for (const std::size_t written : {4096u, 4097u}) {
    SCOPED_TRACE(written);
    // The size is part of the name because the first pipe is still in the directory when mkfifo
    // makes the second.
    const std::string pipe = (dir.path() / ("s" + std::to_string(written))).string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A reader of the test's own lets the writer open and keeps what it writes.
    const int keeper = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening a FIFO for writing blocks until it has a reader; `keeper` is already open, so this
    // returns at once.
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    ASSERT_GE(writer, 0);
    // The bytes are written while OpenStatusStream reads. Closing the writer afterwards gives the
    // reader its end of file, without which it could not tell that 4096 bytes were all.
    std::thread writing([writer, written] {
      const std::vector<std::uint8_t> bytes(written, 0x80);
      (void)!::write(writer, bytes.data(), bytes.size());
      ::close(writer);
    });
    std::string error;
    auto device = OpenStatusStream(pipe, error, 4096);
    // Joined before `keeper` closes: after a refusal it may be the pipe's only reader, and a write
    // to a pipe without readers raises SIGPIPE.
    writing.join();
    ::close(keeper);
    EXPECT_EQ(error,
              written > 4096 ? "stream:" + pipe + ": the file is larger than 4096 bytes" : "");
    EXPECT_EQ(device == nullptr, written > 4096);
  }
}

// --- OpenDevice ---

TEST(OpenDevice, TurnsEachChoiceIntoADeviceOrOneLineError) {
  TempDir dir;
  const std::string stream = dir.Write("cap.bin", {0x80, 0x00});
  const std::string missing = (dir.path() / "nothing.png").string();
  std::string image_error, video_error, camera_error, parport_error;
  // The sources are opened directly first, only for their messages. The table then requires
  // OpenDevice to pass the same text on, and the test need not spell out wording that comes from a
  // library or the system.
  OpenImageSource(missing, image_error);
  OpenVideoSource(missing, true, video_error);
  OpenCameraSource(missing, camera_error);
  OpenParport(missing, parport_error);
  const std::string choices =
      " (use absent, none, pattern, image:PATH, video:PATH, camera:DEVICE, stream:PATH, "
      "parport:DEVICE, ioport:BASE or timed:SOURCE)";
  const std::string timed_choices =
      ": timed: takes a picture source (use timed:pattern, timed:image:PATH, timed:video:PATH or "
      "timed:camera:DEVICE)";

  // With both strings empty, as for `absent`, the choice is valid but there is no device.
  struct Case {
    std::string device;
    std::string name;   // Name() of the device; empty: none opened
    std::string error;  // exact error; empty: none
  };
  const Case cases[] = {
      {"absent", "", ""},
      {"none", "none", ""},
      {"pattern", "pattern", ""},
      {"stream:" + stream, "stream:" + stream, ""},
      {"image:" + missing, "", image_error},
      {"video:" + missing, "", video_error},
      {"camera:" + missing, "", camera_error},
      {"parport:" + missing, "", parport_error},
      {"foo", "", "unknown device 'foo'" + choices},
      {"", "", "unknown device ''" + choices},
      {"Pattern", "", "unknown device 'Pattern'" + choices},
      {"stream", "", "unknown device 'stream'" + choices},
      {"file:x", "", "unknown device 'file:x'" + choices},
      {"image:", "", "device 'image:' names no file (use image:PATH)"},
      {"video:", "", "device 'video:' names no file (use video:PATH)"},
      {"stream:", "", "device 'stream:' names no file (use stream:PATH)"},
      {"camera:", "", "device 'camera:' names no device (use camera:DEVICE)"},
      {"parport:", "", "device 'parport:' names no device (use parport:DEVICE)"},
      {"ioport:", "", "device 'ioport:' names no base (use ioport:BASE)"},
      {"ioport:378", "", "ioport:378: not a printer port's base (use 0x378, 0x278, 0x3BC or 0x2BC)"},
      {"timed:", "", "device 'timed:' names no source (use timed:SOURCE)"},
      {"timed:pattern", "timed:pattern", ""},
      {"timed:image:" + missing, "", image_error},
      {"timed:none", "", "device 'timed:none'" + timed_choices},
      {"timed:stream:" + stream, "", "device 'timed:stream:" + stream + "'" + timed_choices},
      {"timed:timed:pattern", "", "device 'timed:timed:pattern'" + timed_choices},
      {"timed:parport:" + missing, "", "device 'timed:parport:" + missing + "'" + timed_choices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("device '" + c.device + "'");
    const OpenedDevice opened = OpenDevice(c.device, {});
    EXPECT_EQ(opened.error, c.error);
    // Stops at the first mismatch, in either direction: a device where none is expected, or none
    // where a name is given.
    ASSERT_EQ(opened.device != nullptr, !c.name.empty());
    if (opened.device) {
      EXPECT_EQ(opened.device->Name(), c.name);
    }
  }
  // Had the direct call and OpenDevice both failed without a message, their cases would have
  // matched on empty strings; these checks rule that out for the image and the parallel port.
  EXPECT_FALSE(image_error.empty());
  EXPECT_FALSE(parport_error.empty());
}

// The README's device table is written by hand: each row must say what the table says,
// in the table's order (the README's code spans aside).
TEST(DeviceKinds, AreTheReadmesDeviceTable) {
  std::ifstream readme(fs::path(GRAB_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(readme) << "cannot read " << GRAB_SOURCE_DIR << "/README.md";
  std::vector<std::string> rows;  // "usage | help", without backticks
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    // The heading must match to the letter. If it is not found, `rows` stays empty and the
    // comparison at the end fails.
    if (line == "| DEVICE | what is on the port |") {
      in_table = true;
      std::getline(readme, line);  // the |---|---| line
    } else if (in_table && line.starts_with("| ") && line.ends_with(" |")) {
      std::erase(line, '`');
      // Drops "| " in front and " |" behind: "| none | x |" has 12 characters, and the 8 from
      // position 2 are "none | x". The backticks must go first, as they count in the size.
      rows.push_back(line.substr(2, line.size() - 4));
    } else if (in_table) {
      // The first line that is not a row ends the table, so later tables in the README are not
      // read.
      break;
    }
  }
  std::vector<std::string> kinds;
  for (const DeviceKind& kind : DeviceKinds()) {
    kinds.push_back(DeviceUsage(kind) + " | " + std::string(kind.help));
  }
  // Vectors compare element by element, so a missing row, a changed word and a different order
  // each fail.
  EXPECT_EQ(rows, kinds);
}

TEST(DeviceKinds, OnlyRealPortsAndTimedOnesAreOnRealTime) {
  for (const char* device : {"parport:/dev/parport0", "ioport:0x378", "timed:pattern"}) {
    EXPECT_TRUE(OnRealTime(device)) << device;
  }
  // Near misses are included: a kind without its colon, `timed:` without a source, and a longer
  // word that begins with `timed`. A camera is live too, yet does not count as real time.
  for (const char* device : {"pattern", "image:x.png", "stream:s.bin", "none", "absent",
                             "parport", "timed:", "timedx:pattern", "camera:/dev/video0"}) {
    EXPECT_FALSE(OnRealTime(device)) << device;
  }
}

TEST(DeviceKinds, EachNameIsOnce) {
  std::set<std::string_view> names;
  for (const DeviceKind& kind : DeviceKinds()) {
    // insert reports false in `second` when the name is already in the set.
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
    // An empty argument marks a kind that is named alone, such as `none`; the others must use one
    // of these placeholders. A new placeholder has to be added here.
    EXPECT_TRUE(kind.argument.empty() || kind.argument == "PATH" || kind.argument == "DEVICE" ||
                kind.argument == "BASE" || kind.argument == "SOURCE")
        << kind.name;
    EXPECT_FALSE(kind.help.empty()) << kind.name;
  }
}

}  // namespace
}  // namespace devices
