#include "sync_files/xdg_launcher.h"

#include <filesystem>

#include "sync_files/process_spawn.h"

namespace nuvok {

std::string file_uri(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

Status XdgLauncher::open_with_default(const std::string& path) { return spawn_detached(opener_, {path}); }

Status XdgLauncher::show_item(const std::string& path) {
  if (show_items_ && show_items_(file_uri(path))) return {};
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return open_with_default(parent.empty() ? path : parent.string());
}

}  // namespace nuvok
