#include "frontends/window/window_shot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "render/png_file.h"

namespace frontends {
namespace {

// How many names are tried before giving up (a folder full of them).
constexpr int kAttempts = 1000;

// Writes all of `bytes` to `fd`; false (errno set) when it cannot.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string WindowShotName(const std::string& program, std::time_t when, int attempt) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = program;
  name.append("-").append(stamp);
  if (attempt > 1) name.append("-").append(std::to_string(attempt));
  return name.append(".png");
}

std::string SaveWindowShot(const std::filesystem::path& dir, const std::string& program,
                           std::time_t when, const pc::RgbImage& shown) {
  const std::string failed = program + ": cannot save the window's picture: ";
  std::string reason;
  const std::optional<std::vector<std::uint8_t>> png = render::EncodePng(shown, reason);
  if (!png) return failed + reason;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const std::string name = WindowShotName(program, when, attempt);
    const std::filesystem::path path = dir / name;
    // O_EXCL: never over a file, nor through a link, that is there.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed + name + ": " + std::strerror(errno);
    const bool written = WriteAll(fd, *png);
    const int write_error = errno;
    if (close(fd) != 0 || !written) {
      const int error = written ? errno : write_error;
      unlink(path.c_str());
      return failed + name + ": " + std::strerror(error);
    }
    return program + ": saved the window's picture as " + name;
  }
  return failed + "every name up to " + WindowShotName(program, when, kAttempts) + " is taken";
}

}  // namespace frontends
