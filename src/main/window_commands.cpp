#include "main/window_commands.h"

#include <cstdio>
#include <mutex>

#include "main/badge_renderer.h"
#include "main/default_window_icon.h"
#include "main/shell_switches.h"
#include "main/texts.h"
#include "main/tray_status.h"

// Every window or tray operation here may fail (the window may be gone, the
// platform may lack the operation); a failure never stops the next step and
// never reaches the page.
namespace nuvok {
namespace {

void write_line(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::optional<BaseIcon> current_base_icon(BaseIconState& base) {
  std::lock_guard lock(base.mu);
  if (!base.icon) {
    std::optional<BaseIcon> configured = default_window_icon();
    if (!configured) return std::nullopt;
    base.icon = std::move(configured);
  }
  return base.icon;
}

}  // namespace

void bring_to_front(WindowOps& w) {
  (void)w.set_skip_taskbar(false);
  (void)w.show();
  (void)w.unminimize();
  (void)w.set_always_on_top(true);
  (void)w.set_focus();
  (void)w.set_always_on_top(false);
}

void toggle_maximize(WindowOps& w) {
  Result<bool> maximized = w.is_maximized();
  if (!maximized) return;
  if (*maximized) {
    (void)w.unmaximize();
  } else {
    (void)w.maximize();
  }
}

void apply_badge_count(AppHandle& app, WindowOps& w, BaseIconState& base, uint32_t count) {
  std::optional<BaseIcon> plain = current_base_icon(base);
  if (!plain) return;
  const BaseIcon icon = render_badge(*plain, count);
  const std::string title = badge_title(count);
  (void)w.set_icon(icon.rgba, icon.width, icon.height);
  (void)w.set_title(title);
  if (TrayOps* tray = app.tray()) (void)tray->set_icon(icon.rgba, icon.width, icon.height);
  apply_tray_title(app, title);
  if (count == 0 || !keep_in_taskbar()) return;
  // A window hidden in the tray comes back to the taskbar, minimized and not
  // activated, so the badge can be seen there.
  Result<bool> visible = w.is_visible();
  if (visible && !*visible) {
    (void)w.show_minimized_inactive();
    (void)w.set_icon(icon.rgba, icon.width, icon.height);
    (void)w.set_title(title);
  }
}

void register_window_commands(ShellExtensions& ext) {
  ext.manage_state<BaseIconState>();
  ext.manage_state<TrayStatusState>();
  // A page loaded again runs no session: the tray stops naming a controller.
  ext.on_page_started.push_back([](AppHandle& app) { apply_remote_controller(app, std::nullopt); });
  CommandTable& t = ext.commands;
  t.add("win_show", CommandMode::Async, [](const CommandCall& c) -> Result<json> {
    bring_to_front(c.calling_window());
    return json();
  });
  t.add("win_minimize", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    (void)c.calling_window().minimize();
    return json();
  });
  t.add("win_toggle_maximize", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    toggle_maximize(c.calling_window());
    return json();
  });
  t.add("win_close", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    // The window is never closed, only hidden to the tray.
    (void)c.calling_window().hide();
    return json();
  });
  t.add("set_keep_in_taskbar", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    WindowOps& w = c.calling_window();
    const bool enabled = c.args().boolean("enabled");
    store_keep_in_taskbar(enabled);
    if (!enabled) {
      Result<bool> minimized = w.is_minimized();
      if (minimized && *minimized) (void)w.hide();
    }
    return json();
  });
  t.add("set_badge_count", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    WindowOps& w = c.calling_window();
    auto base = c.state<BaseIconState>("state");
    const uint32_t count = c.args().u32("count");
    apply_badge_count(*c.app, w, *base, count);
    return json();
  });
  // The page names the device controlling this screen while a session runs, and null after it.
  t.add("set_remote_controller", CommandMode::Sync, [](const CommandCall& c) -> Result<json> {
    apply_remote_controller(*c.app, c.args().opt_text("name"));
    return json();
  });
  t.add("enable_keyboard_capture", CommandMode::Sync, [](const CommandCall&) -> Result<json> {
    write_line(texts::kKeyboardCaptureEnabled);
    store_keyboard_capture(true);
    return json();
  });
  t.add("disable_keyboard_capture", CommandMode::Sync, [](const CommandCall&) -> Result<json> {
    write_line(texts::kKeyboardCaptureDisabled);
    store_keyboard_capture(false);
    return json();
  });
}

}  // namespace nuvok
