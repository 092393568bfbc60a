// The setup hook: runs once on the main thread after the window `main` exists.
#pragma once

#include <functional>
#include <optional>

#include "common/command.h"
#include "main/send_request.h"

namespace nuvok {

struct SetupRequest {
  std::optional<SendRequest> send;
  bool start_hidden = false;
};

// The platform pieces setup drives; each may be empty where the platform has none.
struct SetupServices {
  // Turns the webview's own context menu off (the page shows its own).
  std::function<void()> disable_webview_context_menu;
  // Starts the keyboard hook that consults is_keyboard_capture_enabled().
  std::function<Status()> start_keyboard_hook;
  // Creates the tray icon with its menu; a failure ends start-up.
  std::function<Status()> create_tray;
};

// Returns an error text when setup fails; start-up then ends with 101.
Status setup_app(AppHandle& app, const SendHandler& send_handler, const SetupServices& services,
                 const SetupRequest& request);

}  // namespace nuvok
