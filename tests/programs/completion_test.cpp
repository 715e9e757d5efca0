// The bash completion script, sourced in bash over bash-completion and called as bash calls
// it: the words of the line split as bash splits them (at spaces, '=' and ':'), the last
// one the word being completed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Single quotes make bash take the word literally. A quote inside it closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'. An empty word becomes '', which still
// counts as an array element; the cases that complete an empty last word rely on that.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
    // The stream is a temporary, so the file is written and closed before the next statement. It
    // shares the prefix "pict" with the directory below, so one prefix can offer both.
    std::ofstream(dir_.path() / "picture.png") << "x";
    fs::create_directory(dir_.path() / "pictures");
  }

  // What completing the last of `words` offers; words[0] names a program of the build.
  std::vector<std::string> Complete(std::vector<std::string> words) {
    // The path's last component still names the program, which is what picks the completion
    // function below.
    words[0] = test_support::BuiltProgram(words[0]);
    std::string line, array;
    for (const std::string& word : words) {
      // Rebuilds the line as typed, with no space on either side of '=' or ':'. The words --lpt1,
      // =, ima give "--lpt1=ima", while COMP_WORDS keeps all three apart.
      const bool joined = word == "=" || word == ":" || line.ends_with('=') || line.ends_with(':');
      line += (line.empty() || joined ? "" : " ") + word;
      array += Quoted(word) + " ";
    }
    const std::string function =
        fs::path(words[0]).filename() == "grabmovie" ? "_grabmovie" : "_grabvga";
    // COMP_CWORD counts from 0, so size() - 1 is the last word, and COMP_POINT puts the cursor at
    // the line's end. The ';' lets printf run whatever status the function returns.
    const std::string script =
        std::string("source ") + kBashCompletion + " && source " + GRAB_SOURCE_DIR +
        "/packaging/grabvga.bash-completion && COMP_WORDS=(" + array +
        ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && COMP_LINE=" + Quoted(line) +
        " && COMP_POINT=${#COMP_LINE} && " + function +
        " 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\"";
    test_support::ProcessOptions options;
    // File name offers are relative to this directory, so they come from the entries made in
    // SetUp.
    options.work_dir = dir_.path().string();
    const auto result = test_support::RunProcess({"/bin/bash", "-c", script}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> offered;
    std::istringstream lines(result.out);
    for (std::string offer; std::getline(lines, offer);) {
      // With an empty COMPREPLY, printf still prints one blank line; dropping it makes "no offers"
      // an empty list.
      if (!offer.empty()) offered.push_back(offer);
    }
    // Expected lists must therefore be written in sorted order, whatever order the script offers.
    std::sort(offered.begin(), offered.end());
    return offered;
  }

  test_support::TempDir dir_;
};

using Offers = std::vector<std::string>;

TEST_F(Completion, MachineOptionsTheirValuesAndTheDeviceKinds) {
  EXPECT_EQ(Complete({"grabvga", "--lpt1", "=", "ima"}), Offers{"image:"});
  EXPECT_EQ(Complete({"grabtext", "--lpt3", "=", "p"}), (Offers{"parport:", "pattern"}));
  EXPECT_EQ(Complete({"grabvga", "--disp"}), Offers{"--display="});
  EXPECT_EQ(Complete({"grabvga", "--display", "=", "t"}), Offers{"terminal"});
  EXPECT_EQ(Complete({"grabvga", "--backup", "=", ""}), (Offers{"none", "numbered"}));
  EXPECT_EQ(Complete({"grabvga", "--unpaced", ""}), (Offers{"1", "2", "3", "4"}));
  // After the program's first argument, the rest is the program's.
  EXPECT_EQ(Complete({"grabvga", "2", "--"}), Offers{});
}

TEST_F(Completion, FilesAfterAPathDeviceAndNodesAfterACamera) {
  // Only the part after the colon is bash's word, so the offers are the bare names.
  EXPECT_EQ(Complete({"grabvga", "--lpt1", "=", "image", ":", "pict"}),
            (Offers{"picture.png", "pictures"}));
  // The dot rules out the directory "pictures".
  EXPECT_EQ(Complete({"grabvga", "--lpt2", "=", "stream", ":", "picture."}), Offers{"picture.png"});
  // The expected nodes are read from the host's /dev; with no video nodes there, no offers are
  // expected.
  Offers cameras;
  for (const auto& entry : fs::directory_iterator("/dev")) {
    const std::string name = entry.path().filename();
    if (name.starts_with("video")) cameras.push_back("/dev/" + name);
  }
  std::sort(cameras.begin(), cameras.end());
  EXPECT_EQ(Complete({"grabvga", "--lpt1", "=", "camera", ":", ""}), cameras);
}

TEST_F(Completion, GrabmovieCommandsOptionsAndSources) {
  EXPECT_EQ(Complete({"grabmovie", "ex"}), Offers{"export"});
  EXPECT_EQ(Complete({"grabmovie", "export", "--ra"}), Offers{"--rate="});
  EXPECT_EQ(Complete({"grabmovie", "export", "--rate", "=", "r"}), Offers{"recorded"});
  EXPECT_EQ(Complete({"grabmovie", "import", "vi"}), Offers{"video:"});
  EXPECT_EQ(Complete({"grabmovie", "info", "pict"}), (Offers{"picture.png", "pictures"}));
}

}  // namespace
