// The configuration's default window icon, decoded once at start-up. The badge
// falls back to it when the base icon state is still empty.
#pragma once

#include <optional>

#include "main/base_icon_state.h"

namespace nuvok {

void set_default_window_icon(std::optional<BaseIcon> icon);
std::optional<BaseIcon> default_window_icon();

}  // namespace nuvok
