// The default handler on freedesktop systems: `xdg-open` for files and
// folders, the file manager's ShowItems call to select an item.
#pragma once

#include <functional>
#include <string>

#include "sync_files/desktop_services.h"

namespace nuvok {

class XdgLauncher : public DesktopLauncher {
 public:
  // Asks the file manager to select a file URI; false when no file manager
  // answered. Unset: always open the containing folder instead.
  using ShowItems = std::function<bool(const std::string& file_uri)>;

  explicit XdgLauncher(ShowItems show_items = {}, std::string opener = "xdg-open")
      : show_items_(std::move(show_items)), opener_(std::move(opener)) {}

  Status open_with_default(const std::string& path) override;
  Status show_item(const std::string& path) override;

 private:
  ShowItems show_items_;
  std::string opener_;
};

// "file://" followed by the percent-encoded absolute path.
std::string file_uri(const std::string& absolute_path);

}  // namespace nuvok
