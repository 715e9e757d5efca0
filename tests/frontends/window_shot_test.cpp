// Ctrl+F5's saved pictures: named after the program and the local time, never over a file
// or through a link that is there, whole, with one line to say where or why not.
#include "frontends/window/window_shot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "render/png_file.h"
#include "tests/support/program_run.h"

namespace frontends {

using pc::RgbImage;

namespace {

namespace fs = std::filesystem;

// 2027-01-04 07:46:05 UTC.
constexpr std::time_t kWhen = 1799048765;

class WindowShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (old_tz_) {
      setenv("TZ", old_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  test_support::TempDir dir_;
  const RgbImage picture_{2, 1, {1, 2, 3, 4, 5, 6}};

 private:
  std::optional<std::string> old_tz_;
};

TEST_F(WindowShotTest, NamesThePictureAfterTheProgramAndTheLocalTime) {
  EXPECT_EQ(WindowShotName("grabvga", kWhen, 1), "grabvga-20270104-074605.png");
  EXPECT_EQ(WindowShotName("grabtext", kWhen, 3), "grabtext-20270104-074605-3.png");
}

// A name that a file, a folder or a link (dangling too) has is passed over, and what is
// there stays as it was.
TEST_F(WindowShotTest, NeverSavesOverWhatIsThere) {
  std::ofstream(dir_.path() / "grabvga-20270104-074605.png") << "mine";
  fs::create_directory(dir_.path() / "grabvga-20270104-074605-2.png");
  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "grabvga-20270104-074605-3.png");
  EXPECT_EQ(SaveWindowShot(dir_.path(), "grabvga", kWhen, picture_),
            "grabvga: saved the window's picture as grabvga-20270104-074605-4.png");
  EXPECT_EQ(SaveWindowShot(dir_.path(), "grabvga", kWhen, picture_),
            "grabvga: saved the window's picture as grabvga-20270104-074605-5.png");
  std::ifstream mine(dir_.path() / "grabvga-20270104-074605.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  EXPECT_FALSE(fs::exists(dir_.path() / "nowhere"));
  const std::optional<RgbImage> saved =
      render::ReadPng(dir_.path() / "grabvga-20270104-074605-4.png");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, 2);
  EXPECT_EQ(saved->rgb, picture_.rgb);
}

// A folder that is not there (or not writable) gets nothing, and one line says why.
TEST_F(WindowShotTest, SaysWhyItCannotSave) {
  EXPECT_EQ(SaveWindowShot(dir_.path() / "gone", "grabtext", kWhen, picture_),
            "grabtext: cannot save the window's picture: grabtext-20270104-074605.png: "
            "No such file or directory");
  EXPECT_EQ(SaveWindowShot(dir_.path(), "grabtext", kWhen, RgbImage{}),
            "grabtext: cannot save the window's picture: image size does not match its pixels");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace frontends
