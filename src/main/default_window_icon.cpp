#include "main/default_window_icon.h"

#include <mutex>

namespace nuvok {
namespace {
std::mutex g_mu;
std::optional<BaseIcon> g_icon;
}  // namespace

void set_default_window_icon(std::optional<BaseIcon> icon) {
  std::lock_guard lock(g_mu);
  g_icon = std::move(icon);
}

std::optional<BaseIcon> default_window_icon() {
  std::lock_guard lock(g_mu);
  return g_icon;
}

}  // namespace nuvok
