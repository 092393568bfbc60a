#include "main/page_lifecycle.h"

#include <cstdio>

#include "main/shell_switches.h"
#include "main/texts.h"

namespace nuvok {

void reset_page_switches() {
  if (!is_keyboard_capture_enabled()) return;
  std::fprintf(stderr, "%s\n", texts::kKeyboardCaptureReset.data());
  std::fflush(stderr);
  store_keyboard_capture(false);
}

}  // namespace nuvok
