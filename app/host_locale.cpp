/*
 * Tests the environment's LC_CTYPE by installing it first, since nl_langinfo reports on the
 * current locale.
 */
#include "app/host_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace app {

void UseUtf8CharacterType() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return;
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace app
