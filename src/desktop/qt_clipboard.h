// The Qt clipboard behind the clipboard backend. Qt's clipboard belongs to the
// GUI thread: each operation is handed to it and waited for with a bound; no
// answer in time reads as the clipboard being held by another party. On X11 a
// read asks the selection's owner from the calling thread, under the same bound.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "desktop/clipboard_access.h"

namespace nuvok {

class QtClipboardBackend : public ClipboardBackend {
 public:
  explicit QtClipboardBackend(std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) : bound_(bound) {}
  bool open() override;
  void close() override;
  Outcome set_text(const std::string& utf8) override;
  Outcome get_text(std::optional<std::string>& out) override;

 private:
  // Runs `job` on the GUI thread; false when it did not start within the bound
  // (it then never runs).
  bool on_gui_thread(std::function<void()> job);

  std::chrono::milliseconds bound_;
  std::mutex held_;  // one operation at a time, like the system clipboard
};

}  // namespace nuvok
