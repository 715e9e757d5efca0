// The Debian package builds from what the quick start installs: debian/control's
// Build-Depends are tools/packages/build.txt's packages, less build-essential (which Debian
// takes as given), with debhelper's compatibility level, which the ci set's debhelper brings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const fs::path kSource = GRAB_SOURCE_DIR;

// The packages of a list in tools/packages/: one a line, # for comments.
Names PackageList(const std::string& set) {
  std::ifstream in(kSource / "tools" / "packages" / (set + ".txt"));
  EXPECT_TRUE(in) << set << ".txt cannot be read";
  Names names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

// The package names of debian/control's Build-Depends, without their versions.
Names BuildDepends() {
  std::ifstream in(kSource / "debian" / "control");
  std::ostringstream text;
  text << in.rdbuf();
  std::smatch field;
  const std::string control = text.str();
  EXPECT_TRUE(std::regex_search(control, field, std::regex(R"(\nBuild-Depends:((\n? [^\n]*)*))")))
      << "no Build-Depends in debian/control";
  const std::string value = field[1];
  Names names;
  static const std::regex name(R"(([a-z0-9][a-z0-9+.-]*)\s*(\([^)]*\))?\s*(,|$))");
  for (auto it = std::sregex_iterator(value.begin(), value.end(), name);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(PackageLists, BuildDependsAreTheBuildSet) {
  Names expected = PackageList("build");
  EXPECT_EQ(expected.erase("build-essential"), 1u) << "build.txt lists build-essential";
  expected.insert("debhelper-compat");
  EXPECT_EQ(BuildDepends(), expected)
      << "debian/control's Build-Depends and tools/packages/build.txt differ";
  EXPECT_TRUE(PackageList("ci").contains("debhelper")) << "the ci set builds the package";
}

TEST(PackageLists, EachPackageIsInOneSet) {
  Names seen;
  for (const std::string set : {"build", "test", "ci"}) {
    for (const std::string& name : PackageList(set)) {
      EXPECT_TRUE(seen.insert(name).second)
          << name << " is in " << set << ".txt and an earlier set";
    }
  }
}

}  // namespace
