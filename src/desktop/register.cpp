#include "desktop/register.h"

#include <thread>

#include "desktop/clipboard_access.h"
#include "desktop/device_key.h"
#include "desktop/qt_clipboard.h"
#include "desktop/restart_request.h"
#include "desktop/run_at_startup.h"
#include "desktop/send_handling.h"
#include "desktop/texts.h"
#include "desktop/update_installer.h"

namespace nuvok {
namespace {

// The autostart folder sits in the config home, beside the data folder.
XdgAutostartStore autostart_store(const CommandCall& c) {
  const auto& data_dir = c.app->paths().data_dir;
  return XdgAutostartStore(data_dir.empty() ? data_dir : data_dir.parent_path());
}

ClipboardBackend& clipboard() {
  static QtClipboardBackend backend;
  return backend;
}

Result<json> text_reply(Result<std::string> r) {
  if (!r) return make_error(r.error());
  return json(r.value());
}

}  // namespace

void register_desktop(ShellExtensions& ext) {
  ext.send_handler = [](AppHandle& app, int64_t folder_id, const std::vector<std::string>& sources) {
    handle_send_request(app, folder_id, sources);
  };

  ext.commands.add("is_run_on_startup", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    auto store = autostart_store(c);
    return json(is_run_on_startup(store));
  });
  ext.commands.add("set_run_on_startup", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    bool enabled = c.args().boolean("enabled");
    auto store = autostart_store(c);
    if (Status s = set_run_on_startup(store, c.app->executable_path().string(), enabled); !s)
      return make_error(s.error());
    return json(nullptr);
  });

  ext.commands.add("get_or_create_device_key", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    std::string seed = c.args().text("seedHex");
    return text_reply(get_or_create_device_key(c.app->paths().data_dir, seed));
  });
  ext.commands.add("overwrite_device_key", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    std::string seed = c.args().text("seedHex");
    return text_reply(overwrite_device_key(c.app->paths().data_dir, seed));
  });

  ext.commands.add("write_clipboard", CommandMode::Async, [](const CommandCall& c) -> Result<json> {
    std::string text = c.args().text("text");
    auto error = clipboard_set_text(clipboard_open_for_write(clipboard(), sleep_for_real), std::move(text));
    if (error) return make_error(clipboard_error_text(*error));
    return json(nullptr);
  });
  ext.commands.add("read_clipboard", CommandMode::Async, [](const CommandCall&) -> Result<json> {
    auto result = clipboard_read_text(clipboard(), sleep_for_real);
    if (auto* error = std::get_if<ClipboardError>(&result)) return make_error(clipboard_error_text(*error));
    return json(std::get<std::string>(result));
  });

  ext.commands.add("download_and_install_update", CommandMode::Async, [](const CommandCall& c) -> Result<json> {
    auto a = c.args();
    UpdateRequest request;
    request.url = a.text("url");
    request.sha256 = a.opt_text("sha256");
    request.file_name = a.text("fileName");
    AppHandle* app = c.app;
    // Read before the package replaces the program's file.
    const std::filesystem::path program = app->executable_path();
    const PackageTools tools = system_package_tools();
    UpdateHooks hooks;
    hooks.events = &app->events();
    hooks.install = [&tools](const std::filesystem::path& package) { return install_update_package(package, tools); };
    hooks.schedule_restart = [app, program] {
      request_restart(program);
      std::thread([app] { update_exit_thread(*app, sleep_for_real); }).detach();
    };
    auto outcome = download_and_install_update(request, app->paths().cache_dir, hooks);
    if (!outcome) return make_error(outcome.error());
    if (*outcome == InstallOutcome::HandedOver) return json(desktop_texts::kHandedOver);
    return json(nullptr);
  });
}

}  // namespace nuvok
