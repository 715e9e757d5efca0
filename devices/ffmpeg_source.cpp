#include "devices/ffmpeg_source.h"

namespace devices {

std::unique_ptr<PictureSource> OpenImageSource(const std::string& path, std::string& error) {
  error = "image:" + path + ": pictures are not supported yet";
  return nullptr;
}

std::unique_ptr<PictureSource> OpenVideoSource(const std::string& url, bool, std::string& error) {
  error = "video:" + url + ": videos are not supported yet";
  return nullptr;
}

std::unique_ptr<PictureSource> OpenCameraSource(const std::string& device, std::string& error) {
  error = "camera:" + device + ": cameras are not supported yet";
  return nullptr;
}

}  // namespace devices
