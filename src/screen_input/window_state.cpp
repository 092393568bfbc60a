#include "screen_input/window_state.h"

namespace nuvok {

std::atomic<uint8_t> pre_remote_window_state{kWindowWasShown};

uint8_t window_state_now(const WindowOps& window) {
  Result<bool> visible = window.is_visible();
  Result<bool> minimized = window.is_minimized();
  if (!(visible.ok() && visible.value())) return kWindowWasHidden;
  return minimized.ok() && minimized.value() ? kWindowWasMinimized : kWindowWasShown;
}

void restore_window_state(WindowOps& window, uint8_t recorded_state) {
  if (recorded_state == kWindowWasHidden) {
    (void)window.hide();
  } else if (recorded_state == kWindowWasMinimized) {
    (void)window.show_minimized_inactive();
  } else {
    (void)window.set_skip_taskbar(false);
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
  }
}

}  // namespace nuvok
