// The application's built-in configuration.
#pragma once

#include <string_view>

namespace nuvok::config {

inline constexpr std::string_view kIdentifier = "app.nuvok.desktop";
inline constexpr std::string_view kProductName = "Nu-Vok";
// From the VERSION file, through the build (the page reads the same file).
inline constexpr std::string_view kVersion = NUVOK_VERSION;
inline constexpr std::string_view kDescription = "Nu-Vok desktop shell";
inline constexpr std::string_view kPackageName = "nuvok-desktop";

// The page's origin and its entry.
inline constexpr std::string_view kScheme = "nuvok";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "nuvok://localhost";
inline constexpr std::string_view kStartUrl = "nuvok://localhost/index.html";

// The one window.
struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Nu-Vok";
  int width = 1180;
  int height = 760;
  int min_width = 920;
  int min_height = 600;
  bool visible = false;
  bool decorations = false;
  bool centred = true;
  bool resizable = true;
  bool file_drop = true;
};
inline constexpr WindowConfig kMainWindow{};

}  // namespace nuvok::config
