// What the tray says: the window's title (with the badge's count) and, while
// another device controls this screen, who controls it, with a menu item that
// ends that session.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/host_services.h"

namespace nuvok {

struct TrayStatusState {
  std::mutex mu;
  std::string title;
  std::optional<std::string> controller;
};

// "Nu-Vok", or "Nu-Vok — controlled by <name>" while a session runs.
std::string tray_tooltip(const std::string& title, const std::optional<std::string>& controller);

// Each stores its part, then sets the tooltip from both; the controller also
// shows or hides the menu's "End remote session". No tray: only stored.
void apply_tray_title(AppHandle& app, const std::string& title);
void apply_remote_controller(AppHandle& app, std::optional<std::string> controller);

}  // namespace nuvok
