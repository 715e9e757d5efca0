// The window's title as a window manager reads it (openbox on a private Xvfb server), with
// no UTF-8 locale in the environment, as under cron, CI or a bare X server: the title must
// still reach the server as UTF-8 (_NET_WM_NAME), not as its bytes read as Latin-1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/machine_options.h"
#include "grabtext/grabtext_program.h"
#include "grabvga/key_commands.h"
#include "tests/support/e2e_child.h"
#include "tests/support/e2e_x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/xvfb_display.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a safety net for waits, never a measure

// The program `name` on PATH; "" when there is none.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) {
      return (fs::path(dir) / name).string();
    }
  }
  return "";
}

// What xprop reads of `property` on `window` (the root window for 0), decoded as UTF-8.
std::string Property(test_support::XWindowId window, const std::string& property) {
  std::vector<std::string> argv = {"/usr/bin/env", "LC_ALL=C.UTF-8", OnPath("xprop"), "-notype"};
  if (window == 0) {
    argv.push_back("-root");
  } else {
    argv.insert(argv.end(), {"-id", std::to_string(window)});
  }
  argv.push_back(property);
  test_support::ProcessOptions options;
  options.deadline = 10s;
  return test_support::RunProcess(argv, options).out;
}

TEST(WindowTitle, ReachesAWindowManagerAsUtf8WhateverTheLocale) {
  for (const char* tool : {"xprop", "xdotool", "openbox"}) {
    if (OnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  std::string error;
  const auto display = test_support::XvfbDisplay::Start(error);
  if (!display) GTEST_SKIP() << "no Xvfb: " << error;
  test_support::TempDir dir;
  test_support::Child manager({OnPath("openbox")}, dir.path());
  ASSERT_TRUE(manager.started());
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (Property(0, "_NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "openbox did not start";
    std::this_thread::sleep_for(50ms);
  }

  struct Case {
    const char* program;
    std::vector<std::string> locale;  // set for the program; LANG and LC_* are unset first
  };
  const Case cases[] = {
      {"grabvga", {}},
      {"grabtext", {}},
      {"grabvga", {"LC_ALL=C"}},
      {"grabvga", {"LANG=POSIX"}},
  };
  for (const Case& c : cases) {
    const std::string program = test_support::BuiltProgram(c.program);
    SCOPED_TRACE(std::string(c.program) + (c.locale.empty() ? "" : " " + c.locale[0]));
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), c.locale.begin(), c.locale.end());
    argv.insert(argv.end(), {program, "--display=window"});
    test_support::Child child(argv, dir.path(),
                              {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"});
    ASSERT_TRUE(child.started());
    const auto window = test_support::FindWindow(c.program, kLimit);
    ASSERT_TRUE(window);
    EXPECT_EQ(Property(*window, "_NET_WM_NAME"),
              "_NET_WM_NAME = \"" +
                  app::WindowTitle(c.program, std::string_view(c.program) == "grabvga"
                                                  ? grabvga::kKeyHelp
                                                  : grabtext::kKeyHelp) +
                  " · Ctrl+F5 screenshot\"\n");
    ASSERT_TRUE(test_support::TypeKeys(*window, {"Escape"}));
    const auto ended = child.Wait(kLimit);
    EXPECT_EQ(ended.exit_code, 0) << ended.err;
    EXPECT_EQ(ended.err, "") << "messages stay in the C locale's words";
  }
}

}  // namespace
}  // namespace pc
