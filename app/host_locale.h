// The host's character type, for the libraries that take it from the C locale: X11 sets a
// window's title as UTF-8 (_NET_WM_NAME) only in a UTF-8 locale, and without one a window
// manager shows the title's bytes as Latin-1.
#pragma once

namespace app {

// Takes LC_CTYPE from the environment, or C.UTF-8 where that is not UTF-8 (no LANG, as
// under cron or a bare X server). Numbers, messages and the rest keep the C locale.
void UseUtf8CharacterType();

}  // namespace app
