#include "main/tray_status.h"

#include <cstdio>

#include "common/state_registry.h"
#include "main/texts.h"

namespace nuvok {
namespace {

// Stores the change under the lock, then tells the tray outside it.
template <class Change>
void update(AppHandle& app, Change change, bool shows_controller) {
  std::shared_ptr<TrayStatusState> state = app.states().try_get<TrayStatusState>();
  if (!state) state = std::make_shared<TrayStatusState>();  // nothing kept: this change alone
  std::string tooltip;
  bool controlled = false;
  bool controller_changed = false;
  {
    std::lock_guard lock(state->mu);
    const std::optional<std::string> before = state->controller;
    change(*state);
    tooltip = tray_tooltip(state->title, state->controller);
    controlled = state->controller.has_value();
    controller_changed = before != state->controller;
  }
  if (TrayOps* tray = app.tray()) {
    (void)tray->set_tooltip(tooltip);
    if (shows_controller) (void)tray->show_end_remote_item(controlled);
  }
  // Who controlled this screen, and when that ended, is worth a line in the log.
  if (controller_changed) {
    std::fprintf(stderr, "%s%s\n", texts::kTrayTooltipLine.data(), tooltip.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

std::string tray_tooltip(const std::string& title, const std::optional<std::string>& controller) {
  const std::string shown = title.empty() ? std::string(texts::kPlainTitle) : title;
  if (!controller) return shown;
  return shown + std::string(texts::kTrayControlledBy) + *controller;
}

void apply_tray_title(AppHandle& app, const std::string& title) {
  update(app, [&](TrayStatusState& s) { s.title = title; }, false);
}

void apply_remote_controller(AppHandle& app, std::optional<std::string> controller) {
  update(app, [&](TrayStatusState& s) { s.controller = std::move(controller); }, true);
}

}  // namespace nuvok
