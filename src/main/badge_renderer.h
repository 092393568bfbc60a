// Draws the unseen-activity badge onto a copy of the window icon: a red disc
// with a white ring at the lower right corner and the count in a 5x7 pixel font.
// Pure: the same icon and count always give the same pixels.
#pragma once

#include <cstdint>
#include <string>

#include "main/base_icon_state.h"

namespace nuvok {

// "99+" above 99, else the count in decimal.
std::string badge_text(uint32_t count);
// "Nu-Vok" for 0, else "(N) Nu-Vok" with the full count.
std::string badge_title(uint32_t count);

struct BadgeGeometry {
  float radius = 0;
  float ring = 0;
  float cx = 0;
  float cy = 0;
  int scale = 1;  // pixels per font dot
  int x0 = 0;     // left edge of the first glyph
  int y0 = 0;     // top row of the glyphs
};
BadgeGeometry badge_geometry(uint32_t width, uint32_t height, const std::string& text);

// Count 0 gives the icon unchanged. An icon whose buffer does not match its
// size is returned as it is.
BaseIcon render_badge(const BaseIcon& icon, uint32_t count);

}  // namespace nuvok
