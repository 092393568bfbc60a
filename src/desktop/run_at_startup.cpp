#include "desktop/run_at_startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "context_menu/desktop_entry_text.h"
#include "desktop/texts.h"

namespace nuvok {

bool is_run_on_startup(StartupEntryStore& store) { return store.read() == StartupEntryStore::Entry::Registered; }

Status set_run_on_startup(StartupEntryStore& store, const std::string& exe, bool enabled) {
  if (Status s = store.open_for_change(); !s) return s;
  if (enabled) return store.write(exe);
  if (store.read() != StartupEntryStore::Entry::Registered) return {};
  return store.remove();
}

std::filesystem::path XdgAutostartStore::entry_path() const {
  return config_home_ / "autostart" / std::string(desktop_texts::kAutostartFile);
}

std::string XdgAutostartStore::entry_text(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Nu-Vok\n"
         "Comment=Keeps chosen folders in step between your devices\n"
         "Exec=" + desktop_entry_exec_argument(exe) + " --hidden\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

StartupEntryStore::Entry XdgAutostartStore::read() {
  if (config_home_.empty()) return Entry::Missing;
  struct stat st {};
  if (::stat(entry_path().c_str(), &st) != 0) return Entry::Missing;
  if (!S_ISREG(st.st_mode)) return Entry::Other;
  auto text = read_whole_file(entry_path());
  if (!text) return Entry::Missing;
  // Only the main group decides; keys of actions do not.
  std::istringstream lines(*text);
  std::string line;
  bool in_main = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_main = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Hidden" && value == "true") return Entry::Other;
  }
  return Entry::Registered;
}

Status XdgAutostartStore::open_for_change() {
  if (config_home_.empty()) return make_error(std::string(desktop_texts::kUnknownPath));
  return create_private_folder(config_home_ / "autostart", 0755);
}

Status XdgAutostartStore::write(const std::string& exe) {
  return write_file_atomically(entry_path(), entry_text(exe), 0644);
}

Status XdgAutostartStore::remove() {
  if (::unlink(entry_path().c_str()) != 0) return make_error(last_os_error_text());
  return {};
}

}  // namespace nuvok
