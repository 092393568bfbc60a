// How the shell reacts to the window, the tray and the screenshot shortcut:
// plain C++ over the AppHandle, called by the Qt adapters on the main thread.
#pragma once

#include <string_view>

#include "common/host_services.h"
#include "common/shortcut_service.h"

namespace nuvok {

enum class MainWindowEvent { CloseRequested, FocusGained, FocusLost };
// Returns true when the window's close must be prevented. Events of windows
// other than `main` are ignored.
bool on_main_window_event(AppHandle& app, WindowOps& window, MainWindowEvent event);

enum class TrayIconEvent { LeftClick, RightClick, DoubleClick, MiddleClick };
void on_tray_icon_event(AppHandle& app, TrayIconEvent event);
void on_tray_menu_event(AppHandle& app, std::string_view item_id);

void on_screenshot_shortcut(AppHandle& app, ShortcutState state);
// Routes the service's presses to on_screenshot_shortcut. A null service: nothing.
void connect_screenshot_shortcut(AppHandle& app, ShortcutService* service);

}  // namespace nuvok
