#include "context_menu/context_menu.h"

#include <sys/stat.h>

#include "common/atomic_file.h"

namespace nuvok {

Status register_context_menu(ContextMenuSite& site, const std::vector<MenuDevice>& devices) {
  Result<std::filesystem::path> path = menu_targets_path(site.data_dir);
  if (!path) return make_error(path.error());
  // Built whole in memory first; a reader sees the old or the new list.
  if (Status s = write_file_atomically(*path, write_menu_device_list_json(devices), 0600); !s) return s;
  site.menus.remove();
  auto exists = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  };
  if (Status s = register_context_menu_entries(site.exe, devices, site.store, exists); !s) return s;
  return site.menus.render(site.exe, build_send_groups(devices));
}

void unregister_context_menu(ContextMenuSite& site) {
  unregister_context_menu_entries(site.store);
  site.menus.remove();
}

}  // namespace nuvok
