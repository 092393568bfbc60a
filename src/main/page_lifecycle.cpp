#include "main/page_lifecycle.h"

#include <algorithm>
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

std::chrono::milliseconds RendererRestarts::next_delay(Clock::time_point now) {
  if (!any_ || now - last_ >= kQuietSpell) {
    delay_ = kFirstDelay;
  } else {
    delay_ = std::min(delay_ * 2, kMaxDelay);
  }
  any_ = true;
  last_ = now;
  return delay_;
}

}  // namespace nuvok
