// image:, video: and camera: in the web build. The page holds the element behind each
// (an <img>, a looped <video>, the camera's <video> from getUserMedia), registered under
// the device's name ("camera:browser", "video:clip.mp4"); every field the browser draws
// it onto a 70x250 canvas, letterboxed to 4:3, and the source turns that to grey.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "devices/picture_source.h"

namespace devices {

// The page's element for `kind` ("image", "video" or "camera") and `name`; nullptr and
// `error` when the page has none (and always under Node, which has no page).
std::unique_ptr<PictureSource> OpenBrowserSource(std::string_view kind, const std::string& name,
                                                 std::string& error);

}  // namespace devices
