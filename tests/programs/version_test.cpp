// The one version, project(... VERSION ...) in CMakeLists.txt, wherever a user or Debian
// reads it: each program's --version, the package's changelog (which dpkg takes the package's
// version from), the man pages' headers and the AppStream release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path << " cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first match of `pattern`'s group 1 in `text`, or "" with a failure naming `what`.
std::string Find(const std::string& text, const std::string& pattern, const std::string& what) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) {
    ADD_FAILURE() << "no version in " << what;
    return "";
  }
  return match[1];
}

TEST(Version, EachProgramSaysTheProjectsVersion) {
  for (const std::string program : {"grabvga", "grabtext", "grabmovie"}) {
    const std::string path = test_support::BuiltProgram(program);
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not built";
    const auto result = test_support::RunProcess({path, "--version"});
    EXPECT_EQ(result.exit_code, 0) << program;
    EXPECT_EQ(result.out, program + " " GRAB_VERSION "\n");
  }
}

TEST(Version, TheChangelogsTopEntryIsTheProjectsVersion) {
  const std::string changelog = Read(fs::path(GRAB_SOURCE_DIR) / "debian" / "changelog");
  EXPECT_EQ(Find(changelog, R"(^grabvga \(([^)]*)\))", "debian/changelog's first line"),
            GRAB_VERSION)
      << "a new version in CMakeLists.txt needs its entry in debian/changelog (dch -v)";
}

TEST(Version, TheManPagesAndTheAppStreamReleaseSayTheProjectsVersion) {
  for (const std::string page : {"grabvga.1", "grabtext.1", "grabmovie.1"}) {
    const std::string text = Read(fs::path(GRAB_BINARY_DIR) / "man" / page);
    const std::string header = R"re(\n\.TH [^\n]* "grabvga ([^"]*)")re";
    EXPECT_EQ(Find(text, header, page + "'s .TH"), GRAB_VERSION);
  }
  const std::string metainfo = Read(fs::path(GRAB_BINARY_DIR) / "org.example.grabvga.metainfo.xml");
  const std::string release = R"re(<release version="([^"]*)")re";
  EXPECT_EQ(Find(metainfo, release, "the metainfo's release"), GRAB_VERSION);
}

}  // namespace
