#include "main/badge_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "main/texts.h"

// All arithmetic is 32-bit float, in the order written, so the badge is the same
// on every machine (the file is built without fused multiply-add).
namespace nuvok {
namespace {

// Rows top to bottom; bit 0x10 is the leftmost column.
struct Glyph {
  char ch;
  std::array<uint8_t, 7> rows;
};
constexpr std::array<Glyph, 11> kFont{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
}};

const Glyph* glyph_for(char c) {
  for (const Glyph& g : kFont)
    if (g.ch == c) return &g;
  return nullptr;
}

float clamp255(float v) { return std::min(255.0f, std::max(0.0f, v)); }
uint8_t channel(float v) { return static_cast<uint8_t>(std::trunc(clamp255(v))); }

void draw_disc(BaseIcon& img, const BadgeGeometry& g) {
  const float r = g.radius;
  const float w = g.ring;
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      float dx = static_cast<float>(x) + 0.5f - g.cx;
      float dy = static_cast<float>(y) + 0.5f - g.cy;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d > r + 0.8f) continue;
      float t = std::min(1.0f, std::max(0.0f, r - w + 0.5f - d));
      float a = std::min(1.0f, std::max(0.0f, r + 0.5f - d));
      float rs = std::trunc(clamp255(239.0f * t + 255.0f * (1.0f - t)));
      float gs = std::trunc(clamp255(68.0f * t + 255.0f * (1.0f - t)));
      uint8_t* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
      float ad = static_cast<float>(p[3]) / 255.0f;
      float ao = a + ad * (1.0f - a);
      if (ao <= 0.0f) continue;
      const float src[3] = {rs, gs, gs};
      for (int c = 0; c < 3; ++c) {
        p[c] = channel((src[c] * a + static_cast<float>(p[c]) * ad * (1.0f - a)) / ao);
      }
      p[3] = channel(255.0f * ao);
    }
  }
}

void draw_text(BaseIcon& img, const BadgeGeometry& g, const std::string& text) {
  const int s = g.scale;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = glyph_for(text[i]);
    if (!glyph) continue;  // keeps its place, draws nothing
    const int left = g.x0 + 6 * s * static_cast<int>(i);
    for (int k = 0; k < 7; ++k) {
      for (int c = 0; c < 5; ++c) {
        if (!(glyph->rows[k] & (0x10 >> c))) continue;
        for (int by = 0; by < s; ++by) {
          for (int bx = 0; bx < s; ++bx) {
            long px = left + c * s + bx;
            long py = g.y0 + k * s + by;
            if (px < 0 || py < 0 || px >= long(img.width) || py >= long(img.height)) continue;
            uint8_t* p = img.rgba.data() + (std::size_t(py) * img.width + std::size_t(px)) * 4;
            p[0] = p[1] = p[2] = p[3] = 255;
          }
        }
      }
    }
  }
}

}  // namespace

std::string badge_text(uint32_t count) { return count > 99 ? std::string("99+") : std::to_string(count); }

std::string badge_title(uint32_t count) {
  if (count == 0) return std::string(texts::kPlainTitle);
  return "(" + std::to_string(count) + ") " + std::string(texts::kPlainTitle);
}

BadgeGeometry badge_geometry(uint32_t width, uint32_t height, const std::string& text) {
  BadgeGeometry g;
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  const float size = std::min(W, H);
  const float f = text.size() == 1 ? 0.3f : 0.34f;
  g.radius = std::max(f * size, 8.0f);
  g.ring = std::max(0.04f * size, 1.2f);
  g.cx = std::max(W - g.radius - 1.0f, g.radius);
  g.cy = std::max(H - g.radius - 1.0f, g.radius);

  const int n = static_cast<int>(text.size());
  const int grid = 6 * n - 1;
  const float D = 2.0f * (g.radius - g.ring);
  const float fit = std::min(D * 0.68f / 7.0f, D * 0.72f / static_cast<float>(grid));
  g.scale = std::max(1, static_cast<int>(std::floor(fit)));
  g.y0 = static_cast<int>(std::lround(g.cy)) - (7 * g.scale) / 2;
  g.x0 = static_cast<int>(std::lround(g.cx)) - (grid * g.scale) / 2;
  return g;
}

BaseIcon render_badge(const BaseIcon& icon, uint32_t count) {
  BaseIcon out = icon;
  if (count == 0 || out.width == 0 || out.height == 0 ||
      out.rgba.size() != std::size_t(out.width) * out.height * 4) {
    return out;
  }
  const std::string text = badge_text(count);
  const BadgeGeometry g = badge_geometry(out.width, out.height, text);
  draw_disc(out, g);
  draw_text(out, g, text);
  return out;
}

}  // namespace nuvok
