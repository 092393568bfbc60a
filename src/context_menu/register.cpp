#include "context_menu/register.h"

#include "context_menu/context_menu.h"
#include "context_menu/folder_entry_store.h"

namespace nuvok {
namespace {

// The entry tree lives in the data folder; the file-manager entries where
// each file manager looks for them.
template <class F>
auto with_site(const CommandCall& c, F&& f) {
  const std::filesystem::path data_dir = c.app->paths().data_dir;
  FolderEntryStore store(data_dir / "send-menu");
  FileManagerMenus menus(xdg_data_home());
  ContextMenuSite site{data_dir, c.app->executable_path().string(), store, menus};
  return f(site);
}

}  // namespace

void register_context_menu_module(ShellExtensions& ext) {
  ext.commands.add("register_context_menu", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    std::vector<MenuDevice> devices = c.args().read_with("devices", read_devices_argument);
    return with_site(c, [&](ContextMenuSite& site) -> Result<json> {
      if (Status s = register_context_menu(site, devices); !s) return make_error(s.error());
      return json(nullptr);
    });
  });
  ext.commands.add("unregister_context_menu", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    with_site(c, [](ContextMenuSite& site) {
      unregister_context_menu(site);
      return 0;
    });
    return json(nullptr);
  });
}

}  // namespace nuvok
