// The emulated PC's services, run in-process with small programs of the tests' own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grabvga/grabvga_program.h"
#include "machine/break_request.h"
#include "machine/emulated_pc.h"
#include "render/font.h"
#include "render/png_file.h"
#include "tests/support/program_run.h"

namespace machine {

using pc::FrontEnd;
using pc::Key;
using pc::KeySink;
using pc::kMode13h;
using pc::kModeText80;
using pc::kSamplePeriod;
using pc::kTicksPerMs;
using pc::PortRegister;
using pc::ScreenSnapshot;
using pc::Services;
using pc::Ticks;

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Answers status reads from a list (looped) and records every access.
class ListDevice final : public devices::PortDevice {
 public:
  // The list must hold at least one value: a status read takes its index modulo the size, and an
  // empty list would make that a division by zero.
  explicit ListDevice(std::vector<std::uint8_t> status) : status_(std::move(status)) {}
  std::string Name() const override { return "list"; }
  std::uint8_t Read(PortRegister reg, Ticks now) override {
    // The time is noted before the register is looked at, so data and control reads count too. The
    // list itself moves on at status reads alone.
    read_times.push_back(now);
    if (reg != PortRegister::kStatus) return 0;
    // The index runs on across single and block reads alike. With {0x80, 0x10}, one single read
    // gives 0x80 and a block of four after it gives 0x10, 0x80, 0x10, 0x80.
    return status_[next_++ % status_.size()];
  }
  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    writes.emplace_back(reg, value);
  }
  std::vector<std::pair<PortRegister, std::uint8_t>> writes;
  std::vector<Ticks> read_times;

 private:
  std::vector<std::uint8_t> status_;
  std::size_t next_ = 0;
};

KeyScript Script(std::string_view text) {
  auto parsed = ParseKeyScript(text);
  EXPECT_TRUE(std::holds_alternative<KeyScript>(parsed));
  return std::get<KeyScript>(parsed);
}

// The base of the configurations here: machine time runs without waiting for the host, and a
// program that keeps asking for a key that does not come is stopped after 1000 idle tests, so a
// failing test ends instead of hanging.
MachineConfig Unpaced() {
  MachineConfig config;
  config.paced = false;
  config.stop_after_idle_key_tests = 1000;
  return config;
}

// Binary, so that sizes and line ends compare byte for byte. A file that cannot be opened reads as
// an empty string, which then fails the caller's comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Video, ModeSetClearsTheScreenAndSetsTheModeByte) {
  EmulatedPc pc(Unpaced());
  pc.Run([](Services& s) {
    s.TextMemory()[0] = 'X';
    s.SetVideoMode(kMode13h);
    EXPECT_EQ(s.CurrentVideoMode(), kMode13h);
    s.GraphicsMemory()[100] = 9;
    // The picture is 320 x 200 = 64000 bytes, so this byte lies beyond it. It shows that a mode
    // set clears the whole 64 KB segment and not just the visible part.
    s.GraphicsMemory()[65535] = 9;
    s.SetVideoMode(kModeText80);
    EXPECT_EQ(s.CurrentVideoMode(), kModeText80);
    EXPECT_EQ(s.TextMemory()[0], ' ');
    EXPECT_EQ(s.TextMemory()[1], 0x07);
    s.SetVideoMode(kMode13h);
    EXPECT_EQ(s.GraphicsMemory()[100], 0);
    EXPECT_EQ(s.GraphicsMemory()[65535], 0);
    s.SetColourRegister(5, 4, 40, 63);
  });
  // Read after Run has returned: the screen, the colour registers and the clock outlive the
  // program, and many tests here check them only then.
  EXPECT_EQ(pc.ColourRegister(5), (pc::Colour6{4, 40, 63}));
}

TEST(Console, GraphicsCharacterFillsItsCellInTheAttribute) {
  MachineConfig config = Unpaced();
  EmulatedPc pc(std::move(config));
  pc.Run([](Services& s) {
    // This has to come before the mode set: ConsoleStart turns mode 13h back into text mode 3, so
    // calling it afterwards would undo the graphics screen.
    s.ConsoleStart();  // attribute 7 from the blank screen
    s.SetVideoMode(kMode13h);
    std::fill_n(s.GraphicsMemory(), pc::kGraphicsScreenBytes, 3);  // glyph cells must clear this
    // Columns and rows count from 1 and a cell is 8 x 8 pixels, so column 2, row 3 starts at pixel
    // (8, 16). The loop below reads the glyph back from there.
    s.GotoXY(2, 3);
    s.Write("A");
    s.WriteNumber(0);
    s.GotoXY(1, 25);
    s.WriteNumber(65535);
  });
  const render::Glyph8x8& glyph = render::GlyphOf('A');
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t pixel = pc.Graphics()[(16 + y) * pc::kGraphicsWidth + 8 + x];
      // The glyph's top bit is its leftmost pixel. Set bits take the attribute 7 and clear bits
      // become 0, so no 3 from the fill may be left inside the cell.
      EXPECT_EQ(pixel, (glyph[y] & (0x80 >> x)) ? 7 : 0) << "x " << x << " y " << y;
    }
  }
  EXPECT_EQ(pc.Graphics()[16 * pc::kGraphicsWidth + 7], 3) << "the cell before is untouched";
  const auto lines = pc.ConsoleLines();
  ASSERT_EQ(lines.size(), 25u);
  // The skipped first column reads as a space, while unwritten cells after the last character are
  // dropped. The text is kept apart from the pixels, as graphics memory holds no characters.
  EXPECT_EQ(lines[2], " A0");
  EXPECT_EQ(lines[24], "65535");
  EXPECT_EQ(lines[0], "");
}

TEST(Console, TextModeOutputGoesToTextMemory) {
  EmulatedPc pc(Unpaced());
  pc.Run([](Services& s) {
    // A cell is a character byte and then an attribute byte. Column 10, row 5 is cell 80 * 4 + 9 =
    // 329, so its attribute is byte 659. Clearing the top bit of 0x9E leaves 0x1E.
    s.TextMemory()[2 * (80 * 4 + 9) + 1] = 0x9E;  // blinking yellow on blue under the cursor
    s.GotoXY(10, 5);
    // The cursor must be placed first, since ConsoleStart takes its attribute from the cell under
    // it. From another cell it would pick up the blank screen's attribute instead.
    s.ConsoleStart();
    s.Write("hi");
  });
  EXPECT_EQ(pc.TextAttribute(), 0x1E) << "blink bit cleared";
  EXPECT_EQ(pc.Text()[2 * (80 * 4 + 9)], 'h');
  EXPECT_EQ(pc.Text()[2 * (80 * 4 + 10) + 1], 0x1E);
}

TEST(Console, StartMakesGraphicsModesText) {
  // Mode before, mode after. The graphics modes 0x13, 0x12 and 0x04 become 80-column text mode 3,
  // while the text modes 7, 3, 2 and 0 are kept as they are.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases = {
      {0x13, 3}, {0x12, 3}, {0x04, 3}, {0x07, 7}, {0x03, 3}, {0x02, 2}, {0x00, 0}};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE("mode " + std::to_string(before));
    MachineConfig config = Unpaced();
    config.initial_mode = before;
    EmulatedPc pc(std::move(config));
    pc.Run([](Services& s) { s.ConsoleStart(); });
    EXPECT_EQ(pc.CurrentVideoMode(), after);
  }
}

TEST(Keyboard, ExtendedKeysCtrlCAndTests) {
  MachineConfig config = Unpaced();
  // Four keys make six reads: F1 is 0 then 59, Ctrl+C is the plain character 3 and does not end
  // the run, Ctrl+PgUp is 0 then 132, and 'a' is itself.
  config.keys = Script("F1 Ctrl+C Ctrl+PgUp a");
  EmulatedPc pc(std::move(config));
  std::vector<int> read;
  pc.Run([&](Services& s) {
    while (read.size() < 6) {
      // One read for each successful test, so the second half of an extended key must itself count
      // as a pending key. Otherwise the 59 after F1's 0 would not be fetched.
      if (s.KeyPressed()) read.push_back(s.ReadKey());
    }
  });
  EXPECT_EQ(read, (std::vector<int>{0, 59, 3, 0, 132, 'a'}));
}

TEST(Keyboard, CtrlBreakEndsAtTheNextReadOrOutputNotAtATest) {
  struct Case {
    const char* name;
    bool read;  // end through a key read, else through console output
  };
  for (const Case c : {Case{"read", true}, Case{"output", false}}) {
    SCOPED_TRACE(c.name);
    MachineConfig config = Unpaced();
    config.keys = Script("Ctrl+Break");
    EmulatedPc pc(std::move(config));
    int tests_true = 0;
    bool after = false;
    const int code = pc.Run([&](Services& s) {
      // Three tests in a row show that testing neither acts on the break nor uses it up: it is
      // still there for the read or the output that follows.
      for (int i = 0; i < 3; ++i) tests_true += s.KeyPressed();
      s.GotoXY(1, 1);  // a cursor move is not output
      if (c.read) {
        s.ReadKey();
      } else {
        s.Write("x");
      }
      // Reached only if the read or the write returns. The break must leave the program from
      // inside that call, with exit code 255.
      after = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(tests_true, 3) << "the break leaves a key pending";
    EXPECT_FALSE(after);
  }
}

// Types a key and asks to close at its first poll.
class ClosingFrontEnd final : public FrontEnd {
 public:
  void Present(const ScreenSnapshot&) override {}
  void PollInput(KeySink& keys) override {
    // The counter makes every poll after the first do nothing, so the key and the close request
    // arrive once each, in the same poll.
    if (polled_++ > 0) return;
    keys.Type(Key::Char('x'));
    keys.RequestClose();
  }
  // Waiting goes through the same counter, so the key and the close come at the first call
  // whichever way the machine asks for input.
  void WaitInput(KeySink& keys, std::chrono::milliseconds) override { PollInput(keys); }

 private:
  int polled_ = 0;
};

TEST(Keyboard, FrontEndKeysWaitForTheScriptButACloseDoesNot) {
  MachineConfig config = Unpaced();
  config.keys = Script("~5 A");
  config.front_end = std::make_unique<ClosingFrontEnd>();
  EmulatedPc pc(std::move(config));
  std::vector<int> read;
  pc.Run([&](Services& s) {
    while (read.size() < 3) read.push_back(s.ReadKey());
  });
  // The close request reads as Escape (27) ahead of everything else. The 'x' was typed before it,
  // but is held back until the script has delivered its 'A'.
  EXPECT_EQ(read, (std::vector<int>{27, 'A', 'x'}));
}

TEST(Keyboard, SignalActsAsCtrlBreak) {
  EmulatedPc pc(Unpaced());
  const int code = pc.Run([](Services& s) {
    // Requested before the first key test, so the loop below ends as soon as the machine turns the
    // request into a pending key. The write after it then ends the run as a typed Ctrl+Break
    // would.
    RequestCtrlBreak();
    while (!s.KeyPressed()) {
    }
    s.Write("x");
  });
  EXPECT_EQ(code, 255);
}

// A front end that types its keys all at once at the first poll, as a paste does.
class PastingFrontEnd final : public FrontEnd {
 public:
  explicit PastingFrontEnd(std::vector<Key> keys) : keys_(std::move(keys)) {}
  void Present(const ScreenSnapshot&) override {}
  void PollInput(KeySink& sink) override {
    for (const Key& key : keys_) sink.Type(key);
    // Emptied after the first poll, so the paste happens once. Typed again at each poll, it would
    // keep refilling the buffer as the program reads from it.
    keys_.clear();
  }
  void WaitInput(KeySink& sink, std::chrono::milliseconds) override { PollInput(sink); }

 private:
  std::vector<Key> keys_;
};

// The key buffer holds 15 keys, as a PC BIOS's: a long paste is cut short, so that the
// Escape or Ctrl+Break after it is read at once, and takes a place even in a full buffer.
TEST(Keyboard, BufferHoldsFifteenKeysAndEscapeOrCtrlBreakAlwaysGetIn) {
  struct Case {
    const char* name;
    std::vector<Key> typed;
    std::vector<int> read;  // up to the Escape, or until the run ends (no key for a while)
    int exit_code;
  };
  auto repeated = [](Key key, std::size_t count, std::optional<Key> last) {
    std::vector<Key> keys(count, key);
    if (last) keys.push_back(*last);
    return keys;
  };
  // Of the 2000 characters the first 15 fill the buffer. Escape then takes the last place, which
  // leaves 14 'x' and the 27: still 15 keys.
  std::vector<int> fourteen_x(14, 'x');
  fourteen_x.push_back(27);
  std::vector<int> fifteen_f1;
  // Of the 20 F1 keys 15 are kept, each read as two bytes, so 30 values are expected. If bytes
  // were counted instead of keys, the buffer would be full after seven.
  for (int i = 0; i < 15; ++i) fifteen_f1.insert(fifteen_f1.end(), {0, 59});
  const Case cases[] = {
      {"paste then Escape", repeated(Key::Char('x'), 2000, Key::Char(27)), fourteen_x, 0},
      {"extended keys count as one each", repeated(pc::FunctionKey(1), 20, std::nullopt),
       fifteen_f1, kStoppedExitCode},
      {"paste then Ctrl+Break", repeated(Key::Char('x'), 2000, Key::CtrlBreak()), {}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config = Unpaced();
    config.front_end = std::make_unique<PastingFrontEnd>(c.typed);
    EmulatedPc pc(std::move(config));
    std::vector<int> read;
    // Without an Escape the loop reads on until the machine stops the run for want of keys. With
    // Ctrl+Break the first read already ends the run, so none of the waiting 'x' characters is
    // delivered and the list stays empty.
    const int code = pc.Run([&](Services& s) {
      do {
        read.push_back(s.ReadKey());
      } while (read.back() != 27);
    });
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(read, c.read);
  }
}

TEST(Files, CreateOpenReadWriteAndNoOpsWhenClosed) {
  TempDir dir;
  MachineConfig config = Unpaced();
  config.work_dir = dir.path();
  EmulatedPc pc(std::move(config));
  pc.Run([](Services& s) {
    pc::FileVar f;
    std::uint8_t buf[8] = {};
    EXPECT_EQ(s.BlockRead(f, buf, 8), 0) << "not open";
    s.BlockWrite(f, buf, 8);  // not open: nothing happens
    s.Close(f);
    s.Assign(f, "A.BIN");
    // Reset opens an existing file but does not create one, so the read after it still gets 0
    // bytes. Rewrite is what creates the file.
    s.Reset(f);  // missing: stays closed
    EXPECT_EQ(s.BlockRead(f, buf, 8), 0);
    s.Rewrite(f);
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    s.BlockWrite(f, data, 5);
    s.Reset(f);  // closes first, reopens at offset 0
    // Reset opens for writing as well as reading. The bytes 4, 5 go over the first two of 1, 2, 3,
    // 4, 5, giving 4, 5, 3, 4, 5: still five bytes, with 3 at index 2.
    s.BlockWrite(f, data + 3, 2);
    s.Reset(f);
    EXPECT_EQ(s.BlockRead(f, buf, 8), 5) << "short read at the end";
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[2], 3);
    s.Rewrite(f);  // truncates
    s.Close(f);
  });
  // The last Rewrite and Close wrote nothing, so a size of 0 shows that the five earlier bytes
  // were cut off and not merely left to be overwritten.
  EXPECT_EQ(fs::file_size(dir.path() / "A.BIN"), 0u);
}

TEST(Files, ReadOnlyFileStillReads) {
  TempDir dir;
  { std::ofstream(dir.path() / "R.BIN") << "abc"; }
  // Reset normally opens a file for writing too, which these permissions deny. It has to settle
  // for reading instead of leaving the file closed, or the block read would return 0.
  fs::permissions(dir.path() / "R.BIN", fs::perms::owner_read);
  MachineConfig config = Unpaced();
  config.work_dir = dir.path();
  EmulatedPc pc(std::move(config));
  std::uint16_t got = 0;
  pc.Run([&](Services& s) {
    pc::FileVar f;
    s.Assign(f, "R.BIN");
    s.Reset(f);
    std::uint8_t buf[3];
    got = s.BlockRead(f, buf, 3);
  });
  EXPECT_EQ(got, 3);
}

TEST(Memory, ExhaustionEndsWithRuntimeError203) {
  std::ostringstream messages;
  MachineConfig config = Unpaced();
  // Room for exactly two blocks, 60002 bytes, so the third request fails. An error at the second
  // block would mean that the limit is compared one byte too strictly or that overhead is charged
  // to it.
  config.memory_limit = 2 * 30001;
  config.messages = &messages;
  EmulatedPc pc(std::move(config));
  int blocks = 0;
  const int code = pc.Run([&](Services& s) {
    for (;;) {
      std::uint8_t* block = s.GetMem(30001);
      // The last byte of the block is written, to show that all 30001 bytes can be used.
      block[30000] = 1;
      ++blocks;
    }
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(blocks, 2);
  EXPECT_TRUE(messages.str().starts_with("Runtime error 203 at ")) << messages.str();
  EXPECT_TRUE(messages.str().ends_with(".\n")) << messages.str();
  // The address is not fixed, so only the length is compared: it must be printed as four digits, a
  // colon and four digits, padded with zeros if need be.
  EXPECT_EQ(messages.str().size(), std::string("Runtime error 203 at 0000:0000.\n").size());
  EXPECT_TRUE(pc.ConsoleLines()[0].starts_with("Runtime error 203 at "));
}

TEST(Ports, DispatchToTheRightDeviceAndRegister) {
  auto device = std::make_unique<ListDevice>(std::vector<std::uint8_t>{0x80, 0x10});
  // Kept because the device is about to move into the configuration and then into the machine. The
  // pointer stays good as long as pc lives, so the checks after the run may use it.
  ListDevice* seen = device.get();
  MachineConfig config = Unpaced();
  // The second printer port: data at 0x278, status at 0x279, control at 0x27A. The first is left
  // empty, so its base reads as 0 and a read of its status gives 0xFF.
  config.ports[1] = std::move(device);
  EmulatedPc pc(std::move(config));
  std::vector<std::uint8_t> block(4);
  std::uint8_t absent = 0;
  pc.Run([&](Services& s) {
    EXPECT_EQ(s.PrinterPortBase(0), 0);
    EXPECT_EQ(s.PrinterPortBase(1), 0x278);
    s.PortWrite(0x27A, 4);
    s.PortWrite(0x278, 255);
    absent = s.PortRead(0x379);
    EXPECT_EQ(s.PortRead(0x279), 0x80);
    s.PortReadBlock(0x279, block.data(), 4);
  });
  EXPECT_EQ(absent, 0xFF);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0x10, 0x80, 0x10, 0x80}));
  ASSERT_EQ(seen->writes.size(), 2u);
  EXPECT_EQ(seen->writes[0], std::make_pair(PortRegister::kControl, std::uint8_t{4}));
  EXPECT_EQ(seen->writes[1], std::make_pair(PortRegister::kData, std::uint8_t{255}));
  // Each read is one sample period after the last, the block's included.
  ASSERT_EQ(seen->read_times.size(), 5u);
  for (std::size_t i = 0; i < seen->read_times.size(); ++i) {
    // The times start at one period, not zero, because the read of the absent port came first and
    // took a period as well. The two writes before it took no machine time.
    EXPECT_EQ(seen->read_times[i], static_cast<Ticks>(i + 1) * kSamplePeriod);
  }
  // The block read counts as one capture, whatever its length. The single reads are not counted.
  EXPECT_EQ(pc.Stats().captures, 1u);
}

// Status that gives runs of 10 samples: at sample n, the data latch plus n. Counts how the
// machine asks.
class RunDevice final : public devices::PortDevice {
 public:
  std::string Name() const override { return "runs"; }
  std::uint8_t Read(PortRegister reg, Ticks now) override {
    ++reads;
    return reg == PortRegister::kStatus ? SampleAt(now / kSamplePeriod) : data_;
  }
  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    if (reg == PortRegister::kData) data_ = value;
  }
  pc::StatusRun StatusRunAt(Ticks now) override {
    ++runs;
    // Integer division rounds down to the run's first sample: 17 / 10 * 10 = 10, so a time within
    // sample 17 gets samples 10 to 19.
    const Ticks first = now / kSamplePeriod / 10 * 10;
    for (int i = 0; i < 10; ++i) run_[i] = SampleAt(first + i);
    // The run covers its start time up to, but not including, its end. It points into this
    // device's own buffer, which the next call fills again, and its values hold the data latch of
    // this moment, so a write to the latch makes them out of date.
    return {run_, first * kSamplePeriod, (first + 10) * kSamplePeriod};
  }
  int reads = 0;
  int runs = 0;

 private:
  std::uint8_t SampleAt(Ticks sample) const { return static_cast<std::uint8_t>(data_ + sample); }
  std::uint8_t data_ = 0;
  std::uint8_t run_[10] = {};
};

// Runs answer status reads as the device's reads would, until a write or the run's end;
// a trace takes every read from the device, and sees the same values. Reads through a
// PortReader give the same values and machine time as reads one by one.
TEST(Ports, StatusRunsAnswerAsReadsDoUntilAWriteOrTheirEnd) {
  for (const bool traced : {false, true}) {
    for (const bool reader : {false, true}) {
      SCOPED_TRACE(std::string(traced ? "traced" : "not traced") + (reader ? ", reader" : ""));
      TempDir dir;
      auto device = std::make_unique<RunDevice>();
      RunDevice* seen = device.get();
      MachineConfig config = Unpaced();
      config.ports[0] = std::move(device);
      if (traced) config.trace = std::make_unique<PortTrace>(dir.path() / "trace.txt");
      EmulatedPc pc(std::move(config));
      std::vector<std::uint8_t> read;
      Ticks after_first = 0;
      pc.Run([&](Services& s) {
        // Both ways of reading append to the same list, so one expected list serves for all four
        // combinations. A new PortReader is made for each batch, so none is kept across the write.
        const auto reads = [&](std::uint16_t port, int count) {
          if (!reader) {
            for (int i = 0; i < count; ++i) read.push_back(s.PortRead(port));
            return;
          }
          pc::PortReader in = s.ReadsOf(port);
          for (int i = 0; i < count; ++i) read.push_back(in.Read());
        };
        reads(0x379, 15);  // samples 0 to 14
        after_first = pc.Now();
        s.PortWrite(0x378, 100);
        reads(0x379, 3);  // 15 to 17
        reads(0x378, 1);  // 18: the data latch
        reads(0x379, 3);  // 19 to 21
      });
      EXPECT_EQ(after_first, 15 * kSamplePeriod);
      // 15 + 3 + 1 + 3 = 22 reads at one sample period each. The write adds nothing, and a reader
      // must not make the clock lag behind.
      EXPECT_EQ(pc.Now(), 22 * kSamplePeriod);
      std::vector<std::uint8_t> expected;
      for (int n = 0; n < 15; ++n) expected.push_back(static_cast<std::uint8_t>(n));
      for (int n = 15; n < 18; ++n) expected.push_back(static_cast<std::uint8_t>(100 + n));
      expected.push_back(100);
      for (int n = 19; n < 22; ++n) expected.push_back(static_cast<std::uint8_t>(100 + n));
      EXPECT_EQ(read, expected);
      // Runs at samples 0, 10, 15 (after the write), 19 (after the data read) and 20.
      EXPECT_EQ(seen->runs, traced ? 0 : 5);
      // With a trace, all 22 reads go to the device one by one. Without it, only the read of the
      // data latch does, since runs answer for the status register alone.
      EXPECT_EQ(seen->reads, traced ? 22 : 1);
    }
  }
}

TEST(Ports, TraceFoldsConsecutiveReads) {
  TempDir dir;
  MachineConfig config = Unpaced();
  config.ports[0] = std::make_unique<ListDevice>(std::vector<std::uint8_t>{0});
  config.trace = std::make_unique<PortTrace>(dir.path() / "trace.txt");
  EmulatedPc pc(std::move(config));
  pc.Run([](Services& s) {
    std::uint8_t block[20000];
    s.PortWrite(0x37A, 4);
    s.PortWrite(0x378, 0xFF);
    for (int i = 0; i < 16999; ++i) s.PortRead(0x379);
    // A block read gets a line of its own and ends the count before it, so the single read of the
    // same port that follows starts again at x1. A change of port ends a count too.
    s.PortReadBlock(0x379, block, 20000);
    s.PortRead(0x379);
    s.PortRead(0x378);
    s.PortRead(0x379);
  });
  // The machine still exists here, so the last folded line must have reached the file by the time
  // Run returns, not when the machine is destroyed.
  EXPECT_EQ(ReadAll(dir.path() / "trace.txt"),
            "out 037A 04\nout 0378 FF\nin  0379 x16999\nins 0379 20000\n"
            "in  0379 x1\nin  0378 x1\nin  0379 x1\n");
}

TEST(Clock, PacedDelayWaitsForTheWallClockUnpacedDoesNot) {
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    MachineConfig config = Unpaced();
    config.paced = paced;
    EmulatedPc pc(std::move(config));
    const auto start = std::chrono::steady_clock::now();
    pc.Run([&](Services& s) { s.Delay(paced ? 60 : 60000); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Machine time moves on by the whole delay in both cases; pacing decides only whether the host
    // waits for it.
    EXPECT_GE(pc.Now(), (paced ? 60 : 60000) * kTicksPerMs);
    if (paced) {
      // The bound lies 5 ms under the 60 ms asked for, to allow for a little slack in the pacing.
      // The unpaced bound is loose for the sake of slow hosts, yet still half of the minute being
      // simulated.
      EXPECT_GE(elapsed, std::chrono::milliseconds(55));
    } else {
      EXPECT_LT(elapsed, std::chrono::seconds(30)) << "an unpaced minute must not be waited out";
    }
  }
}

// A host clock that only moves when the machine sleeps, and wakes it late as a loaded host
// does: `late` after every sleep, and once, after sleep number `stall_at`, `stall` more.
class LateHostClock final : public HostClock {
 public:
  LateHostClock(std::chrono::nanoseconds late, int stall_at, std::chrono::nanoseconds stall)
      : late_(late), stall_at_(stall_at), stall_(stall) {}
  std::chrono::nanoseconds Now() override { return *now_; }
  // No real time passes: sleeping just moves the number that Now returns. Sleeps are counted from
  // 1, so a stall_at of 0 means no stall at all.
  void SleepFor(std::chrono::nanoseconds duration) override {
    *now_ += duration + late_ + (++sleeps_ == stall_at_ ? stall_ : std::chrono::nanoseconds{});
  }
  // Stays readable after the machine has taken the clock.
  std::shared_ptr<std::chrono::nanoseconds> now() const { return now_; }

 private:
  std::shared_ptr<std::chrono::nanoseconds> now_ = std::make_shared<std::chrono::nanoseconds>();
  std::chrono::nanoseconds late_;
  int stall_at_;
  std::chrono::nanoseconds stall_;
  int sleeps_ = 0;
};

// grabvga's run, paced on the built-in picture with `keys`, on the host clock `clock`.
MachineConfig PacedPattern(const std::filesystem::path& dir, const std::string& keys,
                           std::unique_ptr<HostClock> clock) {
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("pattern");
  run.keys = keys;
  MachineConfig config = test_support::RunConfig(std::move(run), dir, nullptr);
  // Set after RunConfig has built the configuration, so that pacing and the false host clock hold
  // whatever it chose for them.
  config.paced = true;
  config.host_clock = std::move(clock);
  return config;
}

// grabvga paced on the built-in picture while the host wakes late: the clock catches up
// only in whole fields between captures, so no capture loses its sync, and it is never
// a field or more behind the wall clock.
TEST(Clock, LateWakeUpsAndStallsLoseNoCapture) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::chrono::nanoseconds late;
    int stall_at;
    std::chrono::nanoseconds stall;
  };
  // A field is 20 ms, so 74 ms is 3.7 fields and 24 ms is 1.2. Neither is a whole number, so
  // simply adding the lost time would put the clock in the middle of a field.
  const Case cases[] = {
      {"every wake-up 4.6 ms late", 4600us, 0, 0ns},
      {"every wake-up 9 ms late", 9ms, 0, 0ns},
      {"one stall of 3.7 fields", 100us, 40, 74ms},
      {"one stall of 1.2 fields", 0ns, 25, 24ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    auto clock = std::make_unique<LateHostClock>(c.late, c.stall_at, c.stall);
    // Taken before the clock is handed over; afterwards this shared value is the test's only view
    // of the host's time.
    const auto wall = clock->now();
    EmulatedPc pc(PacedPattern(dir.path(), "~300 Esc", std::move(clock)));
    EXPECT_EQ(pc.Run(GrabVgaProgram), 0);
    EXPECT_GE(pc.Stats().captures, 250u);
    EXPECT_EQ(pc.Stats().failed_captures, 0u);
    // Host nanoseconds are turned into machine ticks before the subtraction. The result must stay
    // under one field, 20 ms, even after the 74 ms stall.
    const Ticks behind = wall->count() * pc::kTicksPerNs - pc.Now();
    EXPECT_LT(behind, 20 * kTicksPerMs);
  }
}

// A front end that takes `open` of the host clock to open, as a window does.
class SlowOpeningFrontEnd final : public FrontEnd {
 public:
  SlowOpeningFrontEnd(std::shared_ptr<std::chrono::nanoseconds> now, std::chrono::nanoseconds open)
      : now_(std::move(now)), open_(open) {}
  void WaitReady() override { *now_ += open_; }
  void Present(const ScreenSnapshot&) override {}
  void PollInput(KeySink&) override {}
  void WaitInput(KeySink&, std::chrono::milliseconds) override {}

 private:
  std::shared_ptr<std::chrono::nanoseconds> now_;
  std::chrono::nanoseconds open_;
};

// The wait for the front end at the first key test is start-up: the paced clock goes on from
// there, so no field is skipped for it and the captures fill the machine time.
TEST(Clock, TheWaitForTheFrontEndToOpenSkipsNoField) {
  using namespace std::chrono_literals;
  test_support::TempDir dir;
  auto clock = std::make_unique<LateHostClock>(0ns, 0, 0ns);
  // Uses the clock's shared time, so it has to be built before the clock is moved away below. The
  // 200 ms it takes to open are ten fields.
  auto front_end = std::make_unique<SlowOpeningFrontEnd>(clock->now(), 200ms);
  MachineConfig config = PacedPattern(dir.path(), "~100 Esc", std::move(clock));
  config.front_end = std::move(front_end);
  EmulatedPc pc(std::move(config));
  EXPECT_EQ(pc.Run(GrabVgaProgram), 0);
  const Ticks field = 20 * kTicksPerMs;
  // Nearly every field of machine time should hold a capture, with two to spare for start and end.
  // Had the machine caught up on the opening, about ten fields would have passed without one.
  EXPECT_LE(pc.Now() / field, pc.Stats().captures + 2) << "fields skipped while it opened";
}

TEST(KeyScript, ParsesEveryKindOfToken) {
  using Kind = KeyToken::Kind;
  struct Case {
    const char* text;
    Kind kind;
    Key key;
    std::uint64_t count;
    const char* path;
  };
  // Key codes do not run on evenly: F1 to F10 are 59 to 68, but F11 and F12 are 133 and 134. Ctrl
  // with a letter gives its place in the alphabet, so Ctrl+Z is 26.
  const Case cases[] = {
      {"M", Kind::kKey, Key::Char('M'), 0, ""},
      {"5", Kind::kKey, Key::Char('5'), 0, ""},
      {"Esc", Kind::kKey, Key::Char(27), 0, ""},
      {"Enter", Kind::kKey, Key::Char(13), 0, ""},
      {"Backspace", Kind::kKey, Key::Char(8), 0, ""},
      {"Tab", Kind::kKey, Key::Char(9), 0, ""},
      {"Space", Kind::kKey, Key::Char(32), 0, ""},
      {"F1", Kind::kKey, Key::Extended(59), 0, ""},
      {"F10", Kind::kKey, Key::Extended(68), 0, ""},
      {"F11", Kind::kKey, Key::Extended(133), 0, ""},
      {"F12", Kind::kKey, Key::Extended(134), 0, ""},
      {"Up", Kind::kKey, Key::Extended(72), 0, ""},
      {"Down", Kind::kKey, Key::Extended(80), 0, ""},
      {"Left", Kind::kKey, Key::Extended(75), 0, ""},
      {"Right", Kind::kKey, Key::Extended(77), 0, ""},
      {"Home", Kind::kKey, Key::Extended(71), 0, ""},
      {"End", Kind::kKey, Key::Extended(79), 0, ""},
      {"PgUp", Kind::kKey, Key::Extended(73), 0, ""},
      {"PgDn", Kind::kKey, Key::Extended(81), 0, ""},
      {"Ins", Kind::kKey, Key::Extended(82), 0, ""},
      {"Del", Kind::kKey, Key::Extended(83), 0, ""},
      {"Ctrl+A", Kind::kKey, Key::Char(1), 0, ""},
      {"Ctrl+Z", Kind::kKey, Key::Char(26), 0, ""},
      {"Ctrl+PgUp", Kind::kKey, Key::Extended(132), 0, ""},
      {"Ctrl+PgDn", Kind::kKey, Key::Extended(118), 0, ""},
      {"Ctrl+Break", Kind::kKey, Key::CtrlBreak(), 0, ""},
      {"~7", Kind::kIdleTests, {}, 7, ""},
      {"~250ms", Kind::kIdleMs, {}, 250, ""},
      {"shot:a.png", Kind::kShot, {}, 0, "a.png"},
      {"dump:/tmp/d.bin", Kind::kDump, {}, 0, "/tmp/d.bin"},
      {"text:t.txt", Kind::kText, {}, 0, "t.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KeyScript script = Script(c.text);
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script[0].kind, c.kind);
    EXPECT_EQ(pc::DescribeKey(script[0].key), pc::DescribeKey(c.key));
    EXPECT_EQ(script[0].count, c.count);
    EXPECT_EQ(script[0].path, c.path);
    // The name must be the token exactly as it was typed, since messages about a failed save quote
    // it.
    EXPECT_EQ(KeyTokenName(script[0]), c.text);
  }
  EXPECT_EQ(Script("  a   b ").size(), 2u);
}

TEST(KeyScript, MalformedTokensAreRefusedByName) {
  for (const char* bad : {"F13", "F0", "~", "~x", "~5s", "Ctrl+1", "shot:", "Escape!", "é"}) {
    SCOPED_TRACE(bad);
    if (std::string_view(bad) == "~") continue;  // a lone tilde is the '~' key
    // A valid token goes first, so the message has to pick out the bad one and cannot simply quote
    // the first token or the start of the script.
    auto parsed = ParseKeyScript(std::string("a ") + bad);
    ASSERT_TRUE(std::holds_alternative<KeyScriptError>(parsed));
    EXPECT_NE(std::get<KeyScriptError>(parsed).message.find(std::string("'") + bad + "'"),
              std::string::npos);
  }
}

TEST(KeyScript, WaitsPassTestsAndMachineTime) {
  MachineConfig config = Unpaced();
  config.keys = Script("~3 a ~5ms b");
  EmulatedPc pc(std::move(config));
  std::vector<std::pair<int, Ticks>> seen;  // key, test number
  pc.Run([&](Services& s) {
    for (int test = 1; seen.size() < 2; ++test) {
      // One millisecond before each test puts test n at n ms of machine time, so the test number
      // recorded below can stand for both kinds of wait.
      s.Delay(1);
      if (s.KeyPressed()) seen.emplace_back(s.ReadKey(), test);
    }
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(int{'a'}, Ticks{4}));
  // 'a' is read at test 4; the 5 ms wait starts at test 5 (5 ms) and ends at 10 ms.
  EXPECT_EQ(seen[1], std::make_pair(int{'b'}, Ticks{10}));
}

TEST(KeyScript, ShotDumpAndTextSaveTheScreen) {
  TempDir dir;
  MachineConfig config = Unpaced();
  const std::string d = dir.path().string();
  // The first three saves run while the program waits for 'a', so they show the graphics screen.
  // The other three stand behind 'a', and run once it has been read and the program has gone on to
  // text mode. The 'b' then ends the second wait.
  config.keys = Script("shot:" + d + "/g.png dump:" + d + "/g.bin text:" + d +
                       "/g.txt a dump:" + d + "/t.bin text:" + d + "/t.txt shot:" + d + "/t.png b");
  EmulatedPc pc(std::move(config));
  pc.Run([](Services& s) {
    s.ConsoleStart();
    s.SetVideoMode(kMode13h);
    s.SetColourRegister(1, 63, 0, 0);
    s.GraphicsMemory()[0] = 1;
    s.GotoXY(1, 20);
    s.Write("X:140 ");
    while (!s.KeyPressed()) {
    }
    s.ReadKey();
    s.SetVideoMode(kModeText80);
    s.Write("text");
    while (!s.KeyPressed()) {
    }
  });
  const std::string dump = ReadAll(dir.path() / "g.bin");
  // The dump holds the visible 320 x 200 bytes, not the whole 64 KB of graphics memory.
  ASSERT_EQ(dump.size(), 64000u);
  EXPECT_EQ(dump[0], 1);
  const std::string text = ReadAll(dir.path() / "g.txt");
  // Row 20 follows 19 empty lines, its trailing space is dropped, and its own line end and five
  // empty rows complete the 25 lines.
  EXPECT_EQ(text, std::string(19, '\n') + "X:140\n" + std::string(5, '\n'));
  const auto shot = render::ReadPng(dir.path() / "g.png");
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->width, 320);
  EXPECT_EQ(shot->height, 200);
  // The register's 6-bit maximum, 63, must become the full 255 in the picture, not 252 as a plain
  // shift by two bits would give.
  EXPECT_EQ(shot->rgb[0], 255);
  EXPECT_EQ(shot->rgb[1], 0);
  // 80 x 25 cells of two bytes, character and attribute, make 4000. Its text starts on the first
  // line because the mode set has moved the cursor home from row 20.
  EXPECT_EQ(ReadAll(dir.path() / "t.bin").size(), 4000u);
  EXPECT_TRUE(ReadAll(dir.path() / "t.txt").starts_with("text\n"));
  const auto text_shot = render::ReadPng(dir.path() / "t.png");
  ASSERT_TRUE(text_shot.has_value());
  EXPECT_EQ(text_shot->width, 640);
  EXPECT_EQ(text_shot->height, 400);
}

TEST(KeyScript, ShotThatCannotBeWrittenEndsTheRunWithExitCode2) {
  std::ostringstream messages;
  MachineConfig config = Unpaced();
  config.program_name = "grabvga";
  config.messages = &messages;
  config.keys = Script("shot:/nonexistent-dir/x.png a");
  EmulatedPc pc(std::move(config));
  bool got_key = false;
  const int code = pc.Run([&](Services& s) {
    while (!s.KeyPressed()) {
    }
    // The save comes before 'a' in the script and runs during the key tests above, so a run that
    // stopped there does not get as far as this read.
    got_key = s.ReadKey() == 'a';
  });
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(got_key) << "the run stops at the save";
  EXPECT_EQ(messages.str(), "grabvga: shot:/nonexistent-dir/x.png: No such file or directory\n");
}

TEST(Exit, ProgramMessageOnErrorAlsoGoesToStandardError) {
  std::ostringstream messages;
  MachineConfig config = Unpaced();
  config.messages = &messages;
  EmulatedPc pc(std::move(config));
  const int code = pc.Run([](Services& s) {
    s.GotoXY(1, 2);
    s.Write("Printer port ");
    s.WriteNumber(3);
    s.Write(" not present");
    s.Halt(1);
  });
  EXPECT_EQ(code, 1);
  // Three separate writes come out as one line with a line end added. It is the non-zero code
  // given to Halt that sends the console's message to this stream as well.
  EXPECT_EQ(messages.str(), "Printer port 3 not present\n");
}

}  // namespace
}  // namespace machine
