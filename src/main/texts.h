// Texts and names of the window, the tray and the shell's events, kept in one place.
#pragma once

#include <string_view>

namespace nuvok::texts {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPlainTitle = "Nu-Vok";

inline constexpr std::string_view kTrayId = "main-tray";
inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayOpenText = "Open Nu-Vok";
inline constexpr std::string_view kTrayQuitId = "quit";
inline constexpr std::string_view kTrayQuitText = "Quit";
inline constexpr std::string_view kTrayEndRemoteId = "end-remote-session";
inline constexpr std::string_view kTrayEndRemoteText = "End remote session";
inline constexpr std::string_view kTrayControlledBy = " — controlled by ";

inline constexpr std::string_view kWindowFocusedEvent = "window:focused";
inline constexpr std::string_view kScreenshotHotkeyEvent = "screenshot-hotkey";
inline constexpr std::string_view kDragDropEvent = "nuvok://drag-drop";
inline constexpr std::string_view kEndRemoteSessionEvent = "tray:end-remote-session";

inline constexpr std::string_view kTrayTooltipLine = "[tray] tooltip: ";
inline constexpr std::string_view kKeyboardHookStarted = "[keyboard-hook] started successfully";
inline constexpr std::string_view kKeyboardHookFailed = "[keyboard-hook] failed to start: ";
inline constexpr std::string_view kKeyboardCaptureEnabled = "[keyboard-capture] enabled";
inline constexpr std::string_view kKeyboardCaptureDisabled = "[keyboard-capture] disabled";
inline constexpr std::string_view kKeyboardCaptureReset = "[keyboard-capture] disabled: the page was loaded again";

}  // namespace nuvok::texts
