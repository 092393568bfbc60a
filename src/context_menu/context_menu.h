// The two send-to menu commands as plain operations.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "context_menu/entry_tree.h"
#include "context_menu/file_manager_menus.h"
#include "context_menu/menu_targets.h"

namespace nuvok {

struct ContextMenuSite {
  std::filesystem::path data_dir;  // holds "menu-targets.json"
  std::string exe;                 // the program's own path
  MenuEntryStore& store;
  SendMenuRenderer& menus;
};

// Replaces "menu-targets.json", then rebuilds the entry tree and the
// file-manager entries from the same list.
Status register_context_menu(ContextMenuSite& site, const std::vector<MenuDevice>& devices);
void unregister_context_menu(ContextMenuSite& site);

}  // namespace nuvok
