/*
 * Turns the display option into a front end that opens through StartFrontEnd, or into none. An
 * explicit choice is looked up in the build's table first, so a missing kind is reported at once
 * through `error`, while a failure to open surfaces later through the second callback.
 */
#include "app/opening_front_end.h"

#include <algorithm>
#include <utility>

#include "app/front_end_kinds.h"

namespace app {

std::unique_ptr<pc::FrontEnd> OpenFrontEnd(const MachineOptions& options,
                                           const std::function<void()>& alone, std::string& error) {
  const FrontEndOptions opening{options.window, options.terminal_graphics};
  const std::span<const FrontEndKind> kinds = FrontEndKinds();
  if (options.display == Display::kNone) {
    alone();
    return nullptr;
  }
  if (options.display == Display::kAuto) {
    return frontends::StartFrontEnd(
        [opening, kinds](std::string&) -> std::unique_ptr<frontends::FrontEndScreen> {
          // The table's order is the order of preference. A kind that fails to open is passed over
          // and its reason dropped.
          for (const FrontEndKind& kind : kinds) {
            std::string ignored;
            if (!kind.can_open()) continue;
            if (auto screen = kind.open(opening, ignored)) return screen;
          }
          return nullptr;
        },
        [alone](const std::string&) { alone(); });
  }
  const std::string asked =
      options.display == Display::kWindow ? "--display=window" : "--display=terminal";
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const FrontEndKind& k) {
    return k.display == options.display;
  });
  if (kind == kinds.end()) {
    error = asked + ": this build has none";
    return nullptr;
  }
  // The callbacks hold copies because they can run after this function has returned.
  return frontends::StartFrontEnd(
      [opening, open = kind->open](std::string& open_error) { return open(opening, open_error); },
      [asked](const std::string& open_error) { throw FrontEndFailed(asked + ": " + open_error); });
}

}  // namespace app
