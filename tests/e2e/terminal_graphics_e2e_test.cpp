// grabvga as built, drawing mode 13h in real terminals: sixel images in xterm and mlterm
// and kitty graphics in kitty on a private Xvfb server (the window read back and held against
// the shot), 256-colour half blocks in
// tmux, GNU screen's greys, a terminal that never answers the front end's queries, one with
// a single screen, and ones whose size or answers would ask for a huge image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/png_file.h"
#include "tests/support/e2e_child.h"
#include "tests/support/e2e_x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xvfb_display.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a safety net for waits on the program, never a measure
// Variables that would tell grabvga it runs inside a multiplexer or a direct-colour terminal.
const std::vector<std::string> kOuterTerminal = {"TMUX", "STY", "COLORTERM", "WAYLAND_DISPLAY"};

bool OnPath(const std::string& program) {
  return test_support::RunProgram({"sh", "-c", "command -v " + program + " >/dev/null"}, 10s) == 0;
}

std::optional<RgbImage> WaitForShot(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  do {
    if (auto image = render::ReadPng(path)) return image;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// Whether the top left of `shown` is `shot` scaled by `scale`, each pixel within `slack`
// of the shot's grey on every gun.
bool ShowsScaled(const RgbImage& shown, const RgbImage& shot, int scale, int slack) {
  if (shown.width < shot.width * scale || shown.height < shot.height * scale) return false;
  for (int y = 0; y < shot.height * scale; ++y) {
    for (int x = 0; x < shot.width * scale; ++x) {
      const std::size_t want = 3 * static_cast<std::size_t>((y / scale) * shot.width + x / scale);
      const std::size_t got = 3 * static_cast<std::size_t>(y * shown.width + x);
      for (std::size_t gun = 0; gun < 3; ++gun) {
        if (std::abs(shown.rgb[got + gun] - shot.rgb[want]) > slack) return false;
      }
    }
  }
  return true;
}

// The 256-colour indices of the SGR colours in `text` (38;5;N and 48;5;N, and the 16
// colours' own codes as 0 to 15), and whether any colour was written as 24-bit.
struct ColoursSeen {
  std::set<int> indexed;
  bool direct = false;
};
ColoursSeen Colours(const std::string& text) {
  ColoursSeen seen;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sgr); it != std::sregex_iterator();
       ++it) {
    std::vector<int> numbers;
    const std::string params = (*it)[1];
    std::size_t at = 0;
    while (at <= params.size()) {
      const std::size_t end = std::min(params.find(';', at), params.size());
      numbers.push_back(end > at ? std::stoi(params.substr(at, end - at)) : 0);
      at = end + 1;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int n = numbers[i];
      if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47)) seen.indexed.insert(n % 10);
      if ((n >= 90 && n <= 97) || (n >= 100 && n <= 107)) seen.indexed.insert(8 + n % 10);
      if ((numbers[i] == 38 || numbers[i] == 48) && i + 1 < numbers.size()) {
        if (numbers[i + 1] == 2) seen.direct = true;
        if (numbers[i + 1] == 5 && i + 2 < numbers.size()) seen.indexed.insert(numbers[i + 2]);
        i += numbers[i + 1] == 2 ? 4 : 2;
      }
    }
  }
  return seen;
}

// The 256-colour palette's greys: the ramp and the cube's diagonal.
bool IsGrey256(int index) {
  return index >= 232 || (index >= 16 && index <= 231 && (index - 16) % 43 == 0);
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

class TerminalGraphicsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(test_support::BuiltProgram("grabvga"))) GTEST_SKIP() << "grabvga is not built";
  }
  std::string Grabvga() const { return test_support::BuiltProgram("grabvga"); }

  test_support::TempDir dir_;
};

// The keys each terminal's grabvga gets: the picture frozen, then shot.
const std::string kShotKeys = "--keys=~1500ms S ~300ms shot:shot.png";

// `terminal` (an argv that takes the command it runs at its end) running `grabvga`
// given kShotKeys once the terminal has answered a query of its own (its primary device
// attributes). A terminal still starting would miss the 150 ms that auto waits for its
// answers and get half blocks: kitty, compiling its shaders on its first run on a machine,
// took 250 ms to answer. The wait for the answer gives up after 30 s, a safety net.
std::vector<std::string> RunningGrabvgaOnceItAnswers(std::vector<std::string> terminal,
                                                     const std::string& grabvga) {
  const std::string script =
      "saved=$(stty -g); stty -echo -icanon; printf '\\033[c'; IFS= read -r -t 30 -d c _; "
      "stty \"$saved\"; exec \"$0\" \"$@\"";
  terminal.insert(terminal.end(),
                  {"/bin/bash", "-c", script, grabvga, "--display=terminal", kShotKeys});
  return terminal;
}

// Runs `terminal` (an argv from RunningGrabvgaOnceItAnswers) on a private Xvfb and
// expects its window, titled `title`, to show the frozen shot at one of `scales` from its
// top left, then types Escape and expects grabvga's exit code 0. Skips without `needs`.
void ExpectWindowShowsTheShot(const fs::path& dir, const std::vector<std::string>& needs,
                              const std::vector<std::string>& terminal, const std::string& title,
                              const std::vector<int>& scales, const char* keep_env = nullptr) {
  for (const std::string& program : needs) {
    if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
  }
  std::string error;
  auto display = test_support::XvfbDisplay::Start(error);
  if (!display) GTEST_SKIP() << "no Xvfb: " << error;
  auto x = test_support::XClient::Open(error);
  ASSERT_TRUE(x) << error;
  test_support::Child child(terminal, dir, kOuterTerminal);
  ASSERT_TRUE(child.started());
  const auto shot = WaitForShot(dir / "shot.png");
  ASSERT_TRUE(shot);
  const auto window = test_support::FindWindow(title, kLimit);
  ASSERT_TRUE(window);
  std::optional<RgbImage> shown;
  bool same = false;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!same && std::chrono::steady_clock::now() < deadline) {
    shown = x->Capture(*window);
    for (const int scale : scales) same = same || (shown && ShowsScaled(*shown, *shot, scale, 3));
    if (!same) std::this_thread::sleep_for(100ms);
  }
  if (!same && shown) render::WritePng(dir / "shown.png", *shown);
  EXPECT_TRUE(same) << "the window does not show the shot scaled; see " << (dir / "shown.png");
  if (const char* keep = keep_env ? std::getenv(keep_env) : nullptr; keep && shown) {
    render::WritePng(keep, *shown);
  }
  // A key typed while the X server or the terminal is busy can be lost: Escape again until
  // the run ends.
  const auto end_by = std::chrono::steady_clock::now() + kLimit;
  do {
    ASSERT_TRUE(test_support::TypeKeys(*window, {"Escape"}));
    for (int i = 0; i < 50 && !child.Ended(); ++i) std::this_thread::sleep_for(100ms);
  } while (!child.Ended() && std::chrono::steady_clock::now() < end_by);
  EXPECT_EQ(child.Wait(kLimit).exit_code, 0);
}

// In xterm as a VT340 with 256 colour registers, auto draws sixel images: once the picture
// is frozen, the window shows the shot taken then, pixel for pixel at 3x (100x40 cells of
// 10x20 pixels, the bottom row kept free), within sixel's whole percents.
TEST_F(TerminalGraphicsE2eTest, XtermShowsTheFrozenShotScaledInSixel) {
  ExpectWindowShowsTheShot(
      dir_.path(), {"xterm", "xdotool"},
      RunningGrabvgaOnceItAnswers(
          {"/usr/bin/xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
           "XTerm*numColorRegisters: 256", "-fn", "10x20", "-b", "0", "-geometry", "100x40+0+0",
           "-title", "sixel-e2e", "-e"},
          Grabvga()),
      "sixel-e2e", {3}, "SIXEL_E2E_SCREENSHOT");
}

// In kitty (Debian 12's 0.26, on Mesa's software OpenGL), auto sends kitty graphics: once the
// picture is frozen, the window shows the shot at a whole scale, with the live picture's
// edits in place (its cell grid at the window's top left). kitty 0.26 read the later chunks
// of an edit that did not say a=f as a new image, which then stood in for the whole screen.
TEST_F(TerminalGraphicsE2eTest, KittyShowsTheFrozenShotScaled) {
  ExpectWindowShowsTheShot(
      dir_.path(), {"kitty", "xdotool"},
      RunningGrabvgaOnceItAnswers(
          {"/usr/bin/env", "LIBGL_ALWAYS_SOFTWARE=1", "kitty", "--config", "NONE", "-o",
           "remember_window_size=no", "-o", "initial_window_width=1000", "-o",
           "initial_window_height=700", "-o", "placement_strategy=top-left", "-o",
           "confirm_os_window_close=0", "--title", "kitty-e2e"},
          Grabvga()),
      "kitty-e2e", {1, 2, 3, 4, 5, 6});
}

// In mlterm, which keeps images by cells, auto draws sixel images too: once the picture is
// frozen, the window shows the shot at a whole scale. A changed part that ended inside a
// cell left the rest of that cell as it was, trails of the bar's old places.
TEST_F(TerminalGraphicsE2eTest, MltermShowsTheFrozenShotScaledInSixel) {
  ExpectWindowShowsTheShot(
      dir_.path(), {"mlterm", "xdotool"},
      RunningGrabvgaOnceItAnswers({"/usr/bin/mlterm", "--sbmod=none", "--border=0",
                                   "--geometry=100x40+0+0", "--title=mlterm-e2e", "-e"},
                                  Grabvga()),
      "mlterm-e2e", {1, 2, 3, 4, 5, 6});
}

// The pane's command: waits for `go` (so that the pane's output can be piped first), then
// runs grabvga with `args`.
std::string WaitThenRun(const fs::path& dir, const std::string& program, const std::string& args) {
  return "cd " + test_support::ShellQuote(dir.string()) +
         " && while [ ! -e go ]; do sleep 0.05; done; exec " + program + " " + args;
}

// With --terminal-graphics=256 no 24-bit colour is written, and the picture's cells are in
// the 256-colour palette's greys: many of them, one for each shade.
TEST_F(TerminalGraphicsE2eTest, Tmux256ColoursWritesOnlyItsGreys) {
  if (!test_support::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  test_support::TmuxSession tmux("graphics-256", 200, 60,
                                 WaitThenRun(dir_.path(), test_support::ShellQuote(Grabvga()),
                                             "--display=terminal --terminal-graphics=256"));
  ASSERT_TRUE(tmux.ok());
  const fs::path written = dir_.path() / "written.txt";
  ASSERT_TRUE(tmux.Tmux(
      {"pipe-pane", "-o", "-t", "test", "cat > " + test_support::ShellQuote(written.string())}));
  test_support::RunProgram({"touch", (dir_.path() / "go").string()}, 10s);
  ASSERT_TRUE(tmux.WaitForText("Movie off", kLimit)) << Joined(tmux.Capture());
  const ColoursSeen cells = Colours(Joined(tmux.Capture(true)));
  EXPECT_FALSE(cells.direct);
  std::set<int> not_grey;
  for (const int index : cells.indexed) {
    if (!IsGrey256(index) && index != 0 && index != 7 && index != 8 && index != 15) {
      not_grey.insert(index);
    }
  }
  EXPECT_TRUE(not_grey.empty()) << "not greys: " << ::testing::PrintToString(not_grey);
  EXPECT_GE(cells.indexed.size(), 10u);
  ASSERT_TRUE(tmux.SendKeys({"Escape"}));
  EXPECT_EQ(tmux.WaitForFormat("#{pane_dead}", "1", kLimit), "1");
  const auto output = test_support::WaitForFile(written, kLimit);
  ASSERT_TRUE(output);
  EXPECT_FALSE(Colours(*output).direct) << "a 24-bit colour was written";
}

// Inside GNU screen, which turns 24-bit colours into stripes, auto draws in its greys.
TEST_F(TerminalGraphicsE2eTest, GnuScreenGetsGreysFromAuto) {
  if (!test_support::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  if (!OnPath("screen")) GTEST_SKIP() << "GNU screen is not installed";
  const fs::path sockets = dir_.path() / "screens";
  fs::create_directory(sockets);
  fs::permissions(sockets, fs::perms::owner_all);
  test_support::TmuxSession tmux(
      "graphics-screen", 120, 40,
      "cd " + test_support::ShellQuote(dir_.path().string()) +
          " && SCREENDIR=" + test_support::ShellQuote(sockets.string()) +
          " TERM=screen-256color exec env -u TMUX screen -q -c /dev/null " +
          test_support::ShellQuote(Grabvga()) + " --display=terminal");
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(tmux.WaitForText("Movie off", kLimit)) << Joined(tmux.Capture());
  // The picture's cells, as screen passed them on.
  const ColoursSeen cells = Colours(Joined(tmux.Capture(true)));
  std::set<int> not_grey;
  for (const int index : cells.indexed) {
    if (!IsGrey256(index) && index != 0 && index != 7 && index != 8 && index != 15) {
      not_grey.insert(index);
    }
  }
  EXPECT_FALSE(cells.direct);
  EXPECT_TRUE(not_grey.empty()) << "not greys: " << ::testing::PrintToString(not_grey);
  EXPECT_GE(cells.indexed.size(), 10u);
  ASSERT_TRUE(tmux.SendKeys({"Escape"}));
  EXPECT_EQ(tmux.WaitForFormat("#{pane_dead}", "1", kLimit), "1");
}

// grabvga on a pseudo-terminal of the test's own, of `size`, with TERM `term` and none of
// the outer terminal's variables; standard error to `err`.
struct PtyRun {
  pid_t pid = -1;
  int master = -1, slave = -1;
  std::string output;  // what it wrote so far

  // Reads what it writes until `done` holds, for at most the safety limit.
  template <typename Done>
  bool ReadUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    }
  }
  bool Shows(const std::string& text) {
    return ReadUntil([&] { return output.find(text) != std::string::npos; });
  }
  // Reads what it wrote until nothing more comes for a moment.
  void Drain() {
    pollfd ready{master, POLLIN, 0};
    char buffer[4096];
    ssize_t count = 0;
    while (poll(&ready, 1, 100) > 0 && (count = read(master, buffer, sizeof buffer)) > 0) {
      output.append(buffer, static_cast<std::size_t>(count));
    }
  }
  // Its exit status once it has ended (killed at the safety limit), with all it wrote read.
  int Wait() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      Drain();
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    Drain();
    return status;
  }
  ~PtyRun() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

std::unique_ptr<PtyRun> RunOnPty(const std::string& program, const winsize& size,
                                 const std::string& term, const std::string& err) {
  auto run = std::make_unique<PtyRun>();
  run->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run->master < 0 || grantpt(run->master) != 0 || unlockpt(run->master) != 0) return nullptr;
  const std::string slave_name = ptsname(run->master);
  run->slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (run->slave < 0 || ioctl(run->slave, TIOCSWINSZ, &size) != 0) return nullptr;
  run->pid = fork();
  if (run->pid < 0) return nullptr;
  if (run->pid == 0) {
    setsid();
    const int tty = open(slave_name.c_str(), O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    for (const std::string& name : kOuterTerminal) unsetenv(name.c_str());
    unsetenv("DISPLAY");
    setenv("TERM", term.c_str(), 1);
    execl(program.c_str(), program.c_str(), "--display=terminal", static_cast<char*>(nullptr));
    _exit(127);
  }
  return run;
}

// A terminal of the test's own, a pseudo-terminal that never answers: auto asks on the
// alternate screen and clears it, gives up on its queries, draws 256-colour half blocks (TERM
// says xterm-256color), takes an answer that comes late as no key, and leaves nothing in the
// input when it ends.
TEST_F(TerminalGraphicsE2eTest, AutoGivesUpOnASilentTerminalAndTakesALateAnswerAsNoKey) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  const auto run =
      RunOnPty(Grabvga(), size, "xterm-256color", (dir_.path() / "stderr.txt").string());
  ASSERT_TRUE(run);
  const int master = run->master, slave = run->slave;
  const pid_t pid = run->pid;
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  std::string& output = run->output;
  auto read_until = [&](auto done) { return run->ReadUntil(done); };
  ASSERT_TRUE(read_until([&] { return output.find("\x1b[c") != std::string::npos; }));
  ASSERT_TRUE(read_until([&] { return output.find("Movie off") != std::string::npos; }))
      << "no picture after the unanswered queries";
  // The queries go on the alternate screen, which is then cleared: rxvt-unicode shows the
  // kitty query as text, which must not stay on the shell's screen.
  const std::size_t query = output.find("\x1b_G");
  ASSERT_NE(query, std::string::npos);
  EXPECT_LT(output.find("\x1b[?1049h"), query);
  EXPECT_GT(output.find("\x1b[2J"), query);
  EXPECT_NE(output.find("38;5;"), std::string::npos);
  EXPECT_EQ(output.find("\x1bP"), std::string::npos) << "a sixel image without an answer";
  EXPECT_FALSE(Colours(output).direct);

  // The answers, late: read as no key (as Escape and letters they would end grabvga).
  const std::string late = "\x1b_Gi=31;OK\x1b\\\x1b[4;500;800t\x1b[?63;1;2;4c";
  ASSERT_EQ(write(master, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  // Many pictures later (the bar moves every field) it has read them and still runs. (The
  // input reaches the terminal's side a moment after the write, so an empty input right
  // after it says nothing.)
  const std::size_t seen = output.size();
  ASSERT_TRUE(read_until([&] {
    int unread = 0;
    return output.size() > seen + 20000 && ioctl(slave, FIONREAD, &unread) == 0 && unread == 0;
  }));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "grabvga ended on the late answer";

  ASSERT_EQ(write(master, "\x03", 1), 1);  // Ctrl+C: a control key ends grabvga
  status = run->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int unread = -1;
  EXPECT_EQ(ioctl(slave, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0) << "bytes left in the input";
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A terminal with a single screen (the Linux console): what it showed goes into its
// scrollback before the queries, and on the way out the screen is cleared to the terminal's
// own colours, grabvga's blank last screen not written.
TEST_F(TerminalGraphicsE2eTest, ASingleScreenIsScrolledThenClearedToItsOwnColours) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  const auto run = RunOnPty(Grabvga(), size, "linux", (dir_.path() / "stderr.txt").string());
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->Shows("Movie off"));
  std::string scroll;
  for (int row = 0; row < size.ws_row; ++row) scroll += "\r\n";
  EXPECT_LT(run->output.find(scroll), run->output.find("\x1b[c"));
  ASSERT_EQ(write(run->master, "\x1b", 1), 1);
  const int status = run->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run->output.find("\x1b[?1049"), std::string::npos) << "an alternate screen";
  const std::string end = "\x1b[0m\x1b[H\x1b[2J\x1b[0m\x1b[?25h\x1b[?7h";
  ASSERT_GE(run->output.size(), end.size());
  EXPECT_EQ(run->output.substr(run->output.size() - end.size()), end);
}

// A terminal's size or answers bound no image: a kitty terminal of 16000x4000 cells (as an
// ssh client's window-change message can set) gets at most 4096x4096 pixels, and a cell of
// 65535 pixels (as TIOCGWINSZ can say) is unknown, so that sixel gives way to half blocks.
TEST_F(TerminalGraphicsE2eTest, AHugeTerminalGetsABoundedImage) {
  struct Case {
    const char* name;
    unsigned short columns, rows, width, height;
    std::string answers;  // to the queries, as they come
    std::string shows;    // in what it writes
  };
  for (const Case& c : {Case{"kitty", 16000, 4000, 0, 0, "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
                             "a=T,i=7013,p=1,C=1,f=24,o=z,s=3840,v=2400,"},
                        Case{"sixel", 80, 24, 65535, 65535, "\x1b[?63;1;2;4c", "Movie off"}}) {
    SCOPED_TRACE(c.name);
    winsize size{c.rows, c.columns, c.width, c.height};
    const auto run = RunOnPty(Grabvga(), size, "xterm", (dir_.path() / "stderr.txt").string());
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Shows("\x1b[c"));
    ASSERT_EQ(write(run->master, c.answers.data(), c.answers.size()),
              static_cast<ssize_t>(c.answers.size()));
    EXPECT_TRUE(run->Shows(c.shows)) << run->output.substr(0, 400);
    EXPECT_EQ(run->output.find("\x1bP"), std::string::npos) << "a sixel image";
    ASSERT_EQ(write(run->master, "\x1b", 1), 1);
    const int status = run->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace pc
