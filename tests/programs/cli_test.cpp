// The programs' command line, run as real processes: bad input gives one clear
// line and exit code 2; scripted runs are reproducible.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/program_run.h"
#include "tests/support/reliability_movies.h"
#include "tests/support/reliability_process.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using test_support::BuiltProgram;
using test_support::ProcessOptions;
using test_support::RunProcess;

class Cli : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    program_ = BuiltProgram(GetParam());
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }
  ProcessOptions InDir() const {
    ProcessOptions options;
    options.work_dir = dir_.string();
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string program_;
  test_support::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_P(Cli, BadInputGivesOneLineAndExitCode2) {
  { std::ofstream(dir_ / "empty.bin"); }
  { std::ofstream(dir_ / "notes.txt") << "not a picture\n"; }
  struct Case {
    std::vector<std::string> args;
    std::string says;  // a part of the message
  };
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--lpt5=pattern"}, "unknown option '--lpt5'"},
      {{"--lpt1=foo"}, "unknown device 'foo'"},
      {{"--lpt1="}, "--lpt1 needs a value"},
      {{"--lpt2=stream:"}, "--lpt2: "},
      {{"--lpt1=stream:missing.bin"}, "No such file or directory"},
      {{"--lpt1=stream:empty.bin"}, "empty"},
      {{"--lpt1=image:missing.png"}, "missing.png"},
      {{"--lpt1=image:notes.txt"}, "notes.txt"},
      {{"--lpt1=video:missing.mp4"}, "missing.mp4"},
      {{"--lpt1=camera:/dev/video99"}, "/dev/video99"},
      {{"--lpt1=parport:/dev/null"}, "/dev/null"},
      {{"--lpt1=parport:/dev/parport99"}, "/dev/parport99"},
      {{"--display=tv"}, "--display must be window, terminal or none"},
      {{"--display=window"}, "--display=window: "},
      {{"--memory=lots"}, "--memory must be a number"},
      {{"--keys=M F13 Esc"}, "'F13'"},
      {{"--trace-ports=no/such/dir/t.txt"}, "--trace-ports: cannot write"},
      {{"--unpaced=yes"}, "--unpaced takes no value"},
      {{"--json"}, "--json goes with --probe"},
      {{"--record-stream=no/such/dir/s.bin"}, "--record-stream: no/such/dir/s.bin: No such file"},
      {{"--record-stream=s.bin", "--record-stream-limit=1T"},
       "--record-stream-limit must be a number of bytes"},
      {{"--keys=Esc", "--keys=M"}, "--keys is given twice, as '--keys=Esc' and '--keys=M'"},
      {{"--display"}, "--display needs a value: --display=window|terminal|none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {program_, "--display=none"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = RunProcess(argv, InDir());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "") << "nothing on the screen";
    EXPECT_TRUE(result.err.starts_with(GetParam() + ": ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

// The window opens while the machine starts, but one that cannot open ends the run before
// any key acts: a key script that records and saves writes nothing.
TEST_P(Cli, AWindowThatCannotOpenEndsTheRunBeforeAnyKeyActs) {
  const auto result =
      RunProcess({program_, "--display=window", "--unpaced", "--keys=M ~5 F ~5 Esc"}, InDir());
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.err.starts_with(GetParam() + ": --display=window: ")) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(fs::is_empty(dir_));
}

// The window's libraries load only when a window may open, and FFmpeg's only for a picture
// source that needs them: a run with no display starts without either (as the dynamic
// loader reports the files it maps).
TEST_P(Cli, ARunWithNoDisplayLoadsNeitherSdlNorFfmpeg) {
  ProcessOptions options = InDir();
  options.in_child = [] { ::setenv("LD_DEBUG", "files", 1); };
  // --display=none, and the default (a window, else the terminal, else none).
  for (const bool none : {true, false}) {
    SCOPED_TRACE(none ? "--display=none" : "the default display");
    std::vector<std::string> argv = {program_, "--unpaced", "--keys=Esc"};
    if (none) argv.push_back("--display=none");
    const auto result = RunProcess(argv, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("file=libc.so"), std::string::npos) << "the loader's report";
    EXPECT_EQ(result.err.find("libSDL2"), std::string::npos);
    EXPECT_EQ(result.err.find("libavcodec"), std::string::npos);
  }
}

TEST_P(Cli, HelpAndVersion) {
  const auto help = RunProcess({program_, "--help"}, InDir());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--lpt1=DEVICE"), std::string::npos);
  const auto version = RunProcess({program_, "--version"}, InDir());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with(GetParam() + " ")) << version.out;
}

TEST_P(Cli, UnpacedScriptedRunsAreIdenticalToTheByte) {
  for (const char* run : {"a", "b"}) {
    const auto result = RunProcess(
        {program_, "--display=none", "--unpaced",
         std::string("--keys=~40 dump:") + run + ".bin ~13 s ~9 dump:" + run + "2.bin Esc"},
        InDir());
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  const std::string first = ReadFile("a.bin");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, ReadFile("b.bin"));
  EXPECT_EQ(ReadFile("a2.bin"), ReadFile("b2.bin"));
  EXPECT_NE(first, std::string(first.size(), '\0')) << "the test picture shows";
}

TEST_P(Cli, SignalsActAsCtrlBreak) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ProcessOptions options = InDir();
    options.send_signal = signal;
    options.signal_after = std::chrono::milliseconds(50);
    options.signal_after_file = (dir_ / ("running-" + std::to_string(signal))).string();
    options.deadline = std::chrono::seconds(30);
    const auto result = RunProcess(
        {program_, "--display=none", "--keys=text:" + options.signal_after_file}, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 255);
  }
}

TEST_P(Cli, ARecordedStreamReplaysTheRun) {
  auto run = [&](const std::string& name, std::vector<std::string> args) {
    const std::string keys = "--keys=~30 dump:" + name + ".bin ~7 s ~5 dump:" + name + "2.bin Esc";
    args.insert(args.begin(), {program_, "--display=none", "--unpaced", keys});
    return RunProcess(args, InDir());
  };
  // Recorded from port 2, as the program's argument chooses, and replayed on port 1.
  const auto recorded = run("a", {"--lpt2=pattern", "--record-stream=run.bin", "2"});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_EQ(recorded.err, "");
  const auto replayed = run("b", {"--lpt1=stream:run.bin"});
  ASSERT_EQ(replayed.exit_code, 0) << replayed.err;
  EXPECT_FALSE(ReadFile("a.bin").empty());
  EXPECT_EQ(ReadFile("a.bin"), ReadFile("b.bin"));
  EXPECT_EQ(ReadFile("a2.bin"), ReadFile("b2.bin"));

  const auto cut = run("c", {"--record-stream=cut.bin", "--record-stream-limit=10K"});
  EXPECT_EQ(cut.exit_code, 0);
  EXPECT_EQ(cut.err, GetParam() +
                         ": --record-stream: cut.bin: recording stopped at 10240 bytes "
                         "(--record-stream-limit)\n");
  EXPECT_EQ(ReadFile("cut.bin"), ReadFile("run.bin").substr(0, 10240));
}

TEST_P(Cli, ABreakSignalKeepsTheRecordingSoFar) {
  ProcessOptions options = InDir();
  options.send_signal = SIGTERM;
  options.signal_after = std::chrono::milliseconds(100);
  options.signal_after_file = (dir_ / "running").string();
  options.deadline = std::chrono::seconds(30);
  const auto result = RunProcess(
      {program_, "--display=none", "--record-stream=run.bin", "--keys=text:running"}, options);
  EXPECT_EQ(result.exit_code, 255) << result.err;
  // At least the first capture's block, written out although the buffer never filled.
  EXPECT_GT(ReadFile("run.bin").size(), 20000u);
}

TEST_P(Cli, ProbeReportsOnTheProgramsPortAndExits) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;  // a part of standard output
  };
  const std::vector<Case> cases = {
      {{"--probe"}, 0, "\nverdict: looks right\n"},
      {{"--probe", "--json", "--lpt1=none"},
       0,
       ",\"verdict\":\"no signal: the status never changes\"}\n"},
      {{"--probe", "--lpt3=pattern", "3"}, 0, "port 3: pattern, 2.000 s of machine time\n"},
      {{"--probe", "2"}, 1, "verdict: Printer port 2 not present\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {program_, "--unpaced"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    const auto result = RunProcess(argv, InDir());
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
  }
}

// A port that is not fitted: the program's own line, then how to fit it or which to use.
TEST_P(Cli, AnAbsentPortSaysHowToFitOneOrWhichToUse) {
  const auto result =
      RunProcess({program_, "--display=none", "--unpaced", "--lpt3=none", "2"}, InDir());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Printer port 2 not present\n" + GetParam() +
                            ": printer port 2 is not fitted; plug a device in with "
                            "--lpt2=pattern, or use port 1 or 3\n");
}

// A machine option after the port argument is the program's, as every word there is, but
// the run says so first, once for each; a word after a lone "--" is the user's choice.
TEST_P(Cli, AMachineOptionAfterThePortIsSaidToBeTheProgramsAndTheRunGoesOn) {
  const std::string late =
      ": --lpt2=pattern after the port argument is the program's, not a "
      "machine option: write it before 2\n";
  const auto absent =
      RunProcess({program_, "--display=none", "--unpaced", "2", "--lpt2=pattern"}, InDir());
  EXPECT_EQ(absent.exit_code, 1);
  EXPECT_TRUE(absent.err.starts_with(GetParam() + late + "Printer port 2 not present\n"))
      << absent.err;
  const struct {
    std::vector<std::string> words;  // after --keys=Esc
    std::string err;
  } cases[] = {
      {{"1", "--unpaced", "--frobnicate", "--lpt5=x", "-h", "--keys"},
       GetParam() +
           ": --unpaced after the port argument is the program's, not a machine "
           "option: write it before 1\n" +
           GetParam() +
           ": --keys after the port argument is the program's, not a machine "
           "option: write it before 1\n"},
      {{"1", "--", "--unpaced"}, ""},
      {{"--", "1", "--unpaced"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    std::vector<std::string> argv = {program_, "--display=none", "--keys=Esc"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const auto run = RunProcess(argv, InDir());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
  }
}

// With no display and no key script nothing but a signal ends the run: when standard error
// is a terminal, the program says so, and Ctrl+C's signal ends it.
TEST_P(Cli, ARunWithNoDisplayAndNoKeysSaysItRunsUntilCtrlC) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string side = ::ptsname(terminal);
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(side.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(127);
    ::execl(program_.c_str(), program_.c_str(), "--display=none", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    char buffer[256];
    if (::poll(&ready, 1, 100) == 1) {
      const ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_EQ(said, GetParam() +
                      ": no display and no --keys, so no key can end it: it runs until Ctrl+C\r\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

INSTANTIATE_TEST_SUITE_P(Programs, Cli, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

// A break signal at any moment of the start-up, before, while or after a device opens
// (here a video read from a pipe whose writer writes nothing: opening it waits for its
// first bytes), ends the run with Ctrl+Break's code.
TEST(GrabvgaCli, ASignalAtAnyMomentOfAStuckStartUpEndsWith255) {
  const std::string program = BuiltProgram("grabvga");
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const int writer = ::open((dir.path() / "pipe").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const int after_ms : {0, 1, 5, 20, 60, 300}) {
    SCOPED_TRACE("signal after " + std::to_string(after_ms) + " ms");
    ProcessOptions options;
    options.work_dir = dir.path().string();
    options.send_signal = SIGTERM;
    options.signal_after = std::chrono::milliseconds(after_ms);
    options.signal_after_handler = true;
    options.deadline = std::chrono::seconds(30);
    const auto result = RunProcess({program, "--display=none", "--lpt1=video:pipe"}, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 255) << result.err;
  }
  ::close(writer);
}

// A stream that accepts the connection and never answers: opening it waits (up to its
// deadline of seconds) until a first Ctrl+C, which ends the wait at once.
// Ctrl+Break's code, at once: a break while the run starts up ends it.
TEST(GrabvgaCli, CtrlCInterruptsAStreamThatIsStillOpening) {
  const std::string program = BuiltProgram("grabvga");
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  test_support::TempDir dir;
  test_support::SignalPlan plan;
  plan.signal = SIGINT;
  plan.ready = [server] {  // the program has connected and waits for the stream's first bytes
    pollfd pending{server, POLLIN, 0};
    return ::poll(&pending, 1, 0) == 1;
  };
  const auto result = test_support::RunAndSignal(
      {program, "--display=none", "--lpt1=video:" + url, "--keys=Esc"}, dir.path(), plan);
  ::close(server);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 255) << result.err;
}

// Started with standard error closed (`2>&-`), the first file opened would take descriptor
// 2: a message (here a shot that cannot be saved) must not be written into the movie.
TEST(GrabvgaCli, AMessageWithStandardErrorClosedStaysOutOfTheMovie) {
  const std::string program = BuiltProgram("grabvga");
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  test_support::TempDir dir;
  ProcessOptions options;
  options.work_dir = dir.path().string();
  options.in_child = [] { ::close(2); };
  const auto result = RunProcess(
      {program, "--display=none", "--unpaced", "--keys=M ~3 shot:no/such/dir.png ~3 Esc"}, options);
  EXPECT_FALSE(result.timed_out);
  const auto movie = test_support::ReadBytes(dir.path() / "QUIB0.MOV");
  ASSERT_TRUE(movie);
  EXPECT_TRUE(test_support::IsWholeMovie(*movie, nullptr));
  const std::string bytes(movie->begin(), movie->end());
  EXPECT_EQ(bytes.find("grabvga:"), std::string::npos) << "a message in the movie";
}

TEST(GrabvgaCli, MoviesRecordedInOneRunPlayBackInTheNext) {
  const std::string program = BuiltProgram("grabvga");
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  test_support::TempDir dir;
  ProcessOptions in_dir;
  in_dir.work_dir = dir.path().string();
  auto ReadFile = [&](const std::string& name) {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto recorded =
      RunProcess({program, "--display=none", "--unpaced", "--keys=~12 F ~4 M ~6 x Esc"}, in_dir);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  const std::string snapshot = ReadFile("QUIB0.MOV");
  ASSERT_EQ(snapshot.size(), 6u + 11666u);
  ASSERT_EQ(ReadFile("QUIB1.MOV").size(), 6u + 7 * 11666u);  // 6 idle cycles and the one of x
  // The same movie shown in two later runs: the same screen, and it is the file's frame.
  for (const char* run : {"a", "b"}) {
    const auto played =
        RunProcess({program, "--display=none", "--unpaced",
                    std::string("--keys=0 ~2 dump:") + run + ".bin 1 ~2 dump:" + run + "1.bin Esc"},
                   in_dir);
    ASSERT_EQ(played.exit_code, 0) << played.err;
  }
  const std::string screen = ReadFile("a.bin");
  ASSERT_EQ(screen.size(), 64000u);
  EXPECT_EQ(screen, ReadFile("b.bin"));
  EXPECT_EQ(ReadFile("a1.bin"), ReadFile("b1.bin"));
  for (int row = 0; row < 63; ++row) {
    ASSERT_EQ(screen.substr(row * 320, 140), snapshot.substr(6 + row * 140, 140)) << "row " << row;
  }
}

}  // namespace
