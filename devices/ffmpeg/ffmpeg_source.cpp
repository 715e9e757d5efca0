#include "devices/ffmpeg/ffmpeg_source.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <new>
#include <system_error>
#include <utility>

extern "C" {
#include <libavdevice/version_major.h>
}

#include "devices/ffmpeg/ffmpeg_camera.h"
#include "devices/ffmpeg/ffmpeg_first_picture.h"
#include "devices/ffmpeg/ffmpeg_paced_video.h"
#include "devices/ffmpeg/ffmpeg_stepped_video.h"

namespace devices {
namespace {

class StillSource final : public PictureSource {
 public:
  StillSource(std::string name, GreyPicture picture)
      : name_(std::move(name)), picture_(std::move(picture)) {}

  std::string Name() const override { return name_; }
  const GreyPicture& PictureAt(pc::Ticks) override { return picture_; }

 private:
  const std::string name_;
  const GreyPicture picture_;
};

std::unique_ptr<PictureSource> OpenImage(const std::string& path, std::string& error);
std::unique_ptr<PictureSource> OpenVideo(const std::string& url, bool paced, std::string& error);
std::unique_ptr<PictureSource> OpenCamera(const std::string& device, std::string& error);

// Runs `open`, turning an allocation or a thread that fails on the way (under a memory limit,
// say) into the reason "out of memory" rather than an end of the program.
template <typename Open>
std::unique_ptr<PictureSource> OpenOrSayWhy(const std::string& name, std::string& error,
                                            Open open) {
  try {
    return open();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {  // std::thread: no memory for its stack
  }
  error = name + ": out of memory";
  return nullptr;
}

}  // namespace

void SetStopCheck(bool (*check)()) {
  ffmpeg::SetInputStopCheck(check);
}

std::unique_ptr<PictureSource> OpenImageSource(const std::string& path, std::string& error) {
  return OpenOrSayWhy("image:" + path, error, [&] { return OpenImage(path, error); });
}

std::unique_ptr<PictureSource> OpenVideoSource(const std::string& url, bool paced,
                                               std::string& error) {
  return OpenOrSayWhy("video:" + url, error, [&] { return OpenVideo(url, paced, error); });
}

std::unique_ptr<PictureSource> OpenCameraSource(const std::string& device, std::string& error) {
  return OpenOrSayWhy("camera:" + device, error, [&] { return OpenCamera(device, error); });
}

namespace {

// libavdevice, loaded only for a camera: it links some 80 libraries more (SDL, X, sound
// servers), which would cost every image and video source tens of milliseconds to load.
// "" once its devices are registered, else why not (tried again next time: dlopen may have
// failed for want of memory).
std::string RegisterDevices() {
  static std::mutex mutex;
  static bool registered = false;
  const std::lock_guard lock(mutex);
  if (registered) return "";
  const std::string file = "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR);
  void* const library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    // Not linked, so that the programs start without it: the package only recommends it.
    return "cannot load " + file + ", which cameras need (Debian's libavdevice" +
           std::to_string(LIBAVDEVICE_VERSION_MAJOR) + "): " + dlerror();
  }
  using Register = void (*)();
  const auto register_all = reinterpret_cast<Register>(dlsym(library, "avdevice_register_all"));
  if (register_all == nullptr) return file + " has no avdevice_register_all";
  register_all();
  registered = true;
  return "";
}

std::unique_ptr<PictureSource> OpenImage(const std::string& path, std::string& error) {
  const std::string name = "image:" + path;
  // A still picture comes from a file: a pipe would hold the program until someone writes it.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    error = name + ": a pipe, not a picture file";
    return nullptr;
  }
  auto first = ffmpeg::OpenFirstPicture(name, path, {.single_file = true}, error);
  if (!first) return nullptr;
  return std::make_unique<StillSource>(name, std::move(first->picture));
}

std::unique_ptr<PictureSource> OpenVideo(const std::string& url, bool paced, std::string& error) {
  const std::string name = "video:" + url;
  auto first = ffmpeg::OpenFirstPicture(name, url, {.frame_threads = !paced}, error);
  if (!first) return nullptr;
  if (paced) return std::make_unique<ffmpeg::PacedVideoSource>(name, std::move(*first));
  return std::make_unique<ffmpeg::SteppedVideoSource>(name, std::move(*first));
}

std::unique_ptr<PictureSource> OpenCamera(const std::string& device, std::string& error) {
  const std::string name = "camera:" + device;
  ffmpeg::QuietLogs();
  if (const std::string reason = RegisterDevices(); !reason.empty()) {
    error = name + ": " + reason;
    return nullptr;
  }
  const AVInputFormat* const v4l2 = av_find_input_format("video4linux2");
  if (!v4l2) {
    error = name + ": this FFmpeg has no video4linux2 input";
    return nullptr;
  }
  std::string reason;
  auto input = ffmpeg::MediaInput::Open(
      device, {.format = v4l2, .nonblocking = true, .probe_streams = false, .low_delay = true},
      reason);
  if (!input) {
    error = name + ": " + reason;
    return nullptr;
  }
  return std::make_unique<ffmpeg::CameraSource>(name, std::move(input));
}

}  // namespace
}  // namespace devices
