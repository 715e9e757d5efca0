#include "devices/web/browser_source.h"

#include <emscripten.h>

#include "devices/source_module.h"

// clang-format off: the page-side functions are JavaScript (spelt so that the
// preprocessor keeps them whole: no ===, !== or =>).
// Whether the page has an element for `device`: 1, or 0 (no page, or no such element).
EM_JS(int, grab_media_known, (const char* device), {
  const media = Module["grabMedia"];
  return media && media[UTF8ToString(device)] ? 1 : 0;
});

// Draws the element for `device` onto the picture area, letterboxed to 4:3, and writes
// its luma (BT.601) to `luma`, `samples` x `lines`. Gives 1 when a picture was drawn, 0
// while the element has none yet (a camera still starting).
EM_JS(int, grab_media_grey, (const char* device, unsigned char* luma, int samples, int lines), {
  const element = (Module["grabMedia"] || {})[UTF8ToString(device)];
  if (!element) return 0;
  const width = element.videoWidth || element.naturalWidth || 0;
  const height = element.videoHeight || element.naturalHeight || 0;
  if (!width || !height || (element.readyState != undefined && element.readyState < 2)) return 0;
  let canvas = Module["grabPictureCanvas"];
  if (!canvas) {
    canvas = document.createElement("canvas");
    canvas.width = samples;
    canvas.height = lines;
    Module["grabPictureCanvas"] = canvas;
    Module["grabPictureContext"] = canvas.getContext("2d", {willReadFrequently : true});
  }
  const context = Module["grabPictureContext"];
  const aspect = width / height;
  const across = aspect > 4 / 3 ? 1 : aspect / (4 / 3);
  const down = aspect > 4 / 3 ? (4 / 3) / aspect : 1;
  context.fillStyle = "#000";
  context.fillRect(0, 0, samples, lines);
  context.drawImage(element, (1 - across) / 2 * samples, (1 - down) / 2 * lines, across * samples,
                    down * lines);
  const rgba = context.getImageData(0, 0, samples, lines).data;
  for (let i = 0, n = samples * lines; i < n; ++i) {
    HEAPU8[luma + i] =
        (299 * rgba[4 * i] + 587 * rgba[4 * i + 1] + 114 * rgba[4 * i + 2] + 500) / 1000;
  }
  return 1;
});
// clang-format on

namespace devices {
namespace {

class BrowserSource final : public PictureSource {
 public:
  explicit BrowserSource(std::string device) : device_(std::move(device)) {}
  std::string Name() const override { return device_; }
  const GreyPicture& PictureAt(pc::Ticks) override {
    // Called once a field: every field shows the element as it is then.
    if (grab_media_grey(device_.c_str(), picture_.luma.data(), kPictureSamples, kPictureLines)) {
      ++picture_.serial;
    }
    return picture_;
  }

 private:
  std::string device_;
  GreyPicture picture_;
};

}  // namespace

std::unique_ptr<PictureSource> OpenBrowserSource(std::string_view kind, const std::string& name,
                                                 std::string& error) {
  std::string device = std::string(kind) + ":" + name;
  if (!grab_media_known(device.c_str())) {
    error = kind == "camera" ? "cannot open camera '" + name + "': in the page use camera:browser"
                             : "cannot open '" + name + "': the page has no such " +
                                   std::string(kind) + " (pick one in the page)";
    return nullptr;
  }
  return std::make_unique<BrowserSource>(std::move(device));
}

// The web build's answer to the FFmpeg module: the browser's sources.
void SetSourceStopCheck(StopCheck) {}

std::unique_ptr<PictureSource> OpenModuleSource(std::string_view kind, const std::string& arg, bool,
                                                std::string& error) {
  return OpenBrowserSource(kind, arg, error);
}

}  // namespace devices
