// Bad input beyond the command-line table of cli_test: devices that are not
// what their kind needs, key script tokens that are almost right, numbers out
// of range. Each must give one clear line on standard error and exit code 2,
// with nothing on standard output. Also the key script's longest waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/emulated_pc.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BuiltProgram;
using test_support::ProcessOptions;
using test_support::RunProcess;

struct BadInput {
  std::vector<std::string> args;
  std::string says;  // a part of the message
};

class BadCommandLine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    program_ = BuiltProgram(GetParam());
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
    fs::create_directory(dir_.path() / "adir");
    std::ofstream(dir_.path() / "victim") << "not yours";
    fs::create_symlink("victim", dir_.path() / "alink");
  }

  // Runs the program on `args` after --display=none, in the test's directory.
  test_support::ProcessResult Run(const std::vector<std::string>& args,
                                  std::chrono::milliseconds deadline = 20s) const {
    std::vector<std::string> argv = {program_, "--display=none"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.work_dir = dir_.path().string();
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.deadline = deadline;
    return RunProcess(argv, options);
  }

  // One line naming the program, on standard error only, and exit code 2.
  void ExpectOneLine(const test_support::ProcessResult& result, const std::string& says) const {
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "") << "nothing on the screen";
    EXPECT_TRUE(result.err.starts_with(GetParam() + ": ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
    EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
  }

  std::string program_;
  test_support::TempDir dir_;
};

TEST_P(BadCommandLine, GivesOneLineAndExitCode2) {
  const std::vector<BadInput> cases = {
      // Device nodes and files that are not what the device kind needs.
      {{"--lpt1=parport:/dev/zero"}, "not a parallel port device"},
      {{"--lpt1=parport:adir"}, "not a parallel port device"},
      {{"--lpt1=camera:/dev/null"}, "camera:/dev/null"},
      {{"--lpt1=camera:"}, "names no device"},
      {{"--lpt1=video:/dev/null"}, "video:/dev/null"},
      {{"--lpt1=image:/dev/zero"}, "image:/dev/zero"},
      {{"--lpt2=stream:adir"}, "Is a directory"},
      {{"--lpt3=image:adir"}, "image:adir"},
      {{"--lpt4=stream:/dev/null"}, "stream:/dev/null: a device, not a recorded stream"},
      {{"--lpt1=stream:/dev/zero"}, "stream:/dev/zero: a device, not a recorded stream"},
      {{"--lpt1=pattern:x"}, "unknown device 'pattern:x'"},
      {{"--lpt0=none"}, "unknown option '--lpt0'"},
      {{"--lpt1"}, "--lpt1 needs a value"},
      {{"--trace-ports=adir"}, "--trace-ports: cannot write adir"},
      // The trace and the recorded stream go to a regular file or nowhere.
      {{"--trace-ports=/dev/full"}, "--trace-ports: cannot write /dev/full: not a regular file"},
      {{"--record-stream=/dev/null"}, "--record-stream: /dev/null: not a regular file"},
      {{"--record-stream=adir"}, "--record-stream: adir: not a regular file"},
      {{"--trace-ports=alink"}, "--trace-ports: cannot write alink: not a regular file"},
      {{"--record-stream=alink"}, "--record-stream: alink: not a regular file"},
      // Key script tokens that are almost right.
      {{"--keys=M ~5s Esc"}, "'~5s'"},
      {{"--keys=~-1"}, "'~-1'"},
      {{"--keys=~1000000000000"}, "'~1000000000000'"},
      {{"--keys=F0"}, "'F0'"},
      {{"--keys=Ctrl+1"}, "'Ctrl+1'"},
      {{"--keys=Alt+"}, "'Alt+'"},
      {{"--keys=shot:"}, "'shot:'"},
      {{"--keys=\xC3\xA9"}, "cannot read"},
      {{"--keys"}, "--keys needs a value"},
      // Numbers and choices out of range.
      {{"--memory=-1"}, "--memory must be a number"},
      {{"--memory=99999999999"}, "--memory must be a number"},
      {{"--memory="}, "--memory needs a value"},
      {{"--display="}, "--display must be window, terminal or none"},
      {{"--stats=1"}, "--stats takes no value"},
      // The first bad option is the one reported.
      {{"--lpt1=foo", "--lpt2=bar"}, "'foo'"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ExpectOneLine(Run(c.args), c.says);
  }
  std::ifstream victim(dir_.path() / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not yours");
}

// Messages echo arguments as they were typed, but a newline or an escape sequence in one
// must not reach standard error raw (two lines, or a cleared terminal).
TEST_P(BadCommandLine, EchoesNoControlCharacters) {
  const std::vector<BadInput> cases = {
      {{"--no\nsuch"}, "unknown option"},
      {{"--lpt1=\x1b[2Jfoo"}, "unknown device"},
      {{"--keys=M \x1b[2J"}, "cannot read"},
      {{"--lpt1=stream:\x1b[31mmissing"}, "--lpt1"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args[0]));
    const auto result = Run(c.args);
    ExpectOneLine(result, c.says);
    const std::string line = result.err.substr(0, result.err.size() - 1);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char ch) {
      return static_cast<unsigned char>(ch) < 32;
    })) << testing::PrintToString(result.err);
  }
}

// A FIFO that nobody writes (or, for the trace, reads) would block open() for ever, before
// the screen opens and before Ctrl+Break is taken: it is refused at once, saying why.
TEST_P(BadCommandLine, AFifoWithNobodyAtTheOtherEndIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  const std::vector<BadInput> cases = {
      {{"--lpt1=stream:fifo"}, "--lpt1: stream:fifo: a pipe with nobody writing to it"},
      {{"--lpt2=video:fifo"}, "--lpt2: video:fifo: a pipe with nobody writing to it"},
      {{"--lpt1=image:fifo"}, "--lpt1: image:fifo: a pipe, not a picture file"},
      {{"--trace-ports=fifo"}, "--trace-ports: cannot write fifo"},
      {{"--record-stream=fifo"}, "--record-stream: fifo: not a regular file"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.push_back("--keys=Esc");
    ExpectOneLine(Run(args, 10s), c.says);
  }
}

// A trace or a recorded stream that cannot be written (a full disk) fails the run, whether
// the write fails at the end (a short run) or in the middle: the text: token after the
// first 64 KiB of trace (1 MiB of recording) is never reached. What was at the path stays
// as it was.
TEST_P(BadCommandLine, ATraceOrARecordingThatCannotBeWrittenFailsTheRun) {
  const fs::path disk = dir_.path() / "full";
  fs::create_directory(disk);
  std::string skip;
  auto mount = test_support::ScopedTmpfs::Mount(disk, 16 * 1024, false, skip);
  if (!mount) GTEST_SKIP() << skip;
  std::ofstream(disk / "t.txt") << "earlier";
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  struct Case {
    std::string option;
    std::string keys;  // "": a --probe
    std::string says;
  };
  const Case cases[] = {
      {"--trace-ports=full/t.txt", "~3 Esc", "--trace-ports=full/t.txt: No space left on device"},
      {"--trace-ports=full/t.txt", "~3000 text:late.txt Esc",
       "--trace-ports=full/t.txt: No space left on device"},
      {"--trace-ports=full/t.txt", "", "--trace-ports=full/t.txt: No space left on device"},
      {"--record-stream=full/r.bin", "~3 Esc",
       "--record-stream: full/r.bin: No space left on device"},
      {"--record-stream=full/r.bin", "~3000 text:late.txt Esc",
       "--record-stream: full/r.bin: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.keys);
    ExpectOneLine(Run({c.option, "--unpaced", c.keys.empty() ? "--probe" : "--keys=" + c.keys}),
                  c.says);
    EXPECT_FALSE(fs::exists(dir_.path() / "late.txt"));
    std::ifstream earlier(disk / "t.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier");
    EXPECT_FALSE(fs::exists(disk / "r.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), {}), 2) << "no temporary file left";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, BadCommandLine, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

// Key tests a program makes before a key comes, up to `limit`; each lets 1 ms pass.
std::uint64_t KeyTestsBeforeAKey(const std::string& keys, std::uint64_t limit) {
  test_support::ProgramRun run;
  run.keys = keys;
  std::ostringstream messages;
  machine::EmulatedPc machine(test_support::RunConfig(std::move(run), ".", &messages));
  std::uint64_t tests = 0;
  machine.Run([&](pc::Services& pc) {
    while (tests < limit && !pc.KeyPressed()) {
      ++tests;
      pc.Delay(1);
    }
  });
  return tests;
}

TEST(KeyScriptWaits, ALongMillisecondWaitHoldsTheNextKeyBack) {
  EXPECT_EQ(KeyTestsBeforeAKey("~5ms x", 1000), 5u);
  EXPECT_EQ(KeyTestsBeforeAKey("~100000000000ms x", 1000), 1000u);
}

// A wait of 150 000 000 000 ms (the parser takes up to 12 digits) is 1.17e19 ticks: the
// deadline overflows Ticks, which is undefined behaviour and in practice wraps below the
// clock, so the next key would come at once: the machine holds it back for ever instead.
TEST(KeyScriptWaits, AWaitPastTheClocksRangeHoldsTheNextKeyBack) {
  EXPECT_EQ(KeyTestsBeforeAKey("~150000000000ms x", 1000), 1000u);
}

// 'R' on a movie with nothing to show reopens it every 50 ms for as long as it runs: some
// 72 000 times an hour. Each open must take a free slot of the machine's file table, not a
// new one, or the run grows without bound.
TEST(LongRuns, ReopeningAFileAgainAndAgainDoesNotGrowTheFileTable) {
  constexpr int kOpens = 100000;
  test_support::TempDir dir;
  std::ofstream(dir.path() / "QUIB0.MOV") << "header";
  test_support::ProgramRun run;
  std::ostringstream messages;
  machine::EmulatedPc machine(test_support::RunConfig(std::move(run), dir.path(), &messages));
  int highest_handle = -1;
  machine.Run([&](pc::Services& pc) {
    pc::FileVar file;
    pc.Assign(file, "QUIB0.MOV");
    for (int i = 0; i < kOpens; ++i) {
      pc.Reset(file);
      highest_handle = std::max(highest_handle, file.handle);
      pc.Close(file);
    }
    pc::FileVar created;
    pc.Assign(created, "NEW.MOV");
    pc.Rewrite(created);
    highest_handle = std::max(highest_handle, created.handle);
  });
  EXPECT_GE(highest_handle, 0) << "the file opened";
  EXPECT_LT(highest_handle, 8);
}

}  // namespace
