#include "main/setup_app.h"

#include <cstdio>
#include <mutex>

#include "main/base_icon_state.h"
#include "main/default_window_icon.h"
#include "main/texts.h"

namespace nuvok {

Status setup_app(AppHandle& app, const SendHandler& send_handler, const SetupServices& services,
                 const SetupRequest& request) {
  // The undecorated icon on which every badge is drawn.
  if (std::optional<BaseIcon> icon = default_window_icon()) {
    if (auto state = app.states().try_get<BaseIconState>()) {
      std::lock_guard lock(state->mu);
      state->icon = std::move(icon);
    }
  }

  if (app.main_window() && services.disable_webview_context_menu) services.disable_webview_context_menu();

  Status hook = services.start_keyboard_hook ? services.start_keyboard_hook()
                                             : Status(make_error("no keyboard hook on this platform"));
  if (hook) {
    std::fprintf(stderr, "%s\n", texts::kKeyboardHookStarted.data());
  } else {
    std::fprintf(stderr, "%s%s\n", texts::kKeyboardHookFailed.data(), hook.error().c_str());
  }
  std::fflush(stderr);

  if (services.create_tray) {
    if (Status tray = services.create_tray(); !tray) return tray;
  }

  if (!request.start_hidden) {
    if (WindowOps* main = app.main_window()) {
      (void)main->set_skip_taskbar(false);
      (void)main->show();
      (void)main->set_focus();
    }
  }

  // A first launch's `--send` runs once, off the main thread.
  if (request.send && send_handler) {
    SendRequest send = *request.send;
    app.tasks().spawn([&app, send_handler, send] { send_handler(app, send.folder_id, send.source_paths); });
  }
  return {};
}

}  // namespace nuvok
