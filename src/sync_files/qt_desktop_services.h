// Qt adapters of the desktop services: the folder dialog on the main thread and
// the file manager's ShowItems call over the session bus.
#pragma once

#include <string>

#include "sync_files/desktop_services.h"

namespace nuvok {

class QtFolderPicker : public FolderPicker {
 public:
  // Called off the main thread: shows the dialog there and waits for it.
  std::optional<std::string> pick_folder() override;
};

// org.freedesktop.FileManager1.ShowItems for one file URI; false when no file
// manager answered.
bool show_items_over_dbus(const std::string& file_uri);

}  // namespace nuvok
