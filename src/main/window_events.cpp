#include "main/window_events.h"

#include "main/texts.h"

namespace nuvok {
namespace {

// Show, unminimize, focus: the tray's and "Open Nu-Vok"'s way back to the window.
void restore_main(AppHandle& app) {
  WindowOps* w = app.main_window();
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

}  // namespace

bool on_main_window_event(AppHandle& app, WindowOps& window, MainWindowEvent event) {
  if (window.label() != texts::kMainWindowLabel) return false;
  switch (event) {
    case MainWindowEvent::CloseRequested:
      // The user never destroys the window; only the tray's "Quit" ends the program.
      (void)window.hide();
      return true;
    case MainWindowEvent::FocusGained: {
      Result<bool> minimized = window.is_minimized();
      if (minimized && *minimized) (void)window.unminimize();
      app.events().emit_event(texts::kWindowFocusedEvent, nullptr);
      return false;
    }
    case MainWindowEvent::FocusLost:
      return false;
  }
  return false;
}

void on_tray_icon_event(AppHandle& app, TrayIconEvent event) {
  if (event == TrayIconEvent::LeftClick) restore_main(app);
}

void on_tray_menu_event(AppHandle& app, std::string_view item_id) {
  if (item_id == texts::kTrayOpenId) {
    restore_main(app);
  } else if (item_id == texts::kTrayQuitId) {
    app.exit(0);
  } else if (item_id == texts::kTrayEndRemoteId) {
    // The page ends the session, on both sides, as its banner's button does.
    app.events().emit_event(texts::kEndRemoteSessionEvent, nullptr);
  }
}

void on_screenshot_shortcut(AppHandle& app, ShortcutState state) {
  if (state == ShortcutState::Pressed) app.events().emit_event(texts::kScreenshotHotkeyEvent, nullptr);
}

void connect_screenshot_shortcut(AppHandle& app, ShortcutService* service) {
  if (!service) return;
  service->set_handler([&app](const std::string&, ShortcutState state) { on_screenshot_shortcut(app, state); });
}

}  // namespace nuvok
