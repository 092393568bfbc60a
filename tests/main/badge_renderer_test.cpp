#include "main/badge_renderer.h"

#include <gtest/gtest.h>

#include <array>

namespace nuvok {
namespace {

using Pixel = std::array<int, 4>;

BaseIcon filled(uint32_t w, uint32_t h, Pixel p) {
  BaseIcon icon;
  icon.width = w;
  icon.height = h;
  for (uint32_t i = 0; i < w * h; ++i)
    for (int c : p) icon.rgba.push_back(static_cast<uint8_t>(c));
  return icon;
}

Pixel at(const BaseIcon& icon, uint32_t x, uint32_t y) {
  const uint8_t* p = icon.rgba.data() + (std::size_t(y) * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kBlue{10, 20, 200, 255};
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kRed{239, 68, 68, 255};

TEST(BadgeText, TitleKeepsTheFullCountAndTextCapsAt99) {
  EXPECT_EQ(badge_text(5), "5");
  EXPECT_EQ(badge_text(99), "99");
  EXPECT_EQ(badge_text(100), "99+");
  EXPECT_EQ(badge_title(0), "Nu-Vok");
  EXPECT_EQ(badge_title(150), "(150) Nu-Vok");
  EXPECT_EQ(badge_title(4294967295u), "(4294967295) Nu-Vok");
}

TEST(BadgeGeometry, WorkedValues) {
  BadgeGeometry one = badge_geometry(32, 32, "5");
  EXPECT_FLOAT_EQ(one.radius, 9.6f);
  EXPECT_FLOAT_EQ(one.ring, 1.28f);
  EXPECT_FLOAT_EQ(one.cx, 21.4f);
  EXPECT_FLOAT_EQ(one.cy, 21.4f);
  EXPECT_EQ(one.scale, 1);
  EXPECT_EQ(one.x0, 19);
  EXPECT_EQ(one.y0, 18);

  BadgeGeometry three = badge_geometry(32, 32, "99+");
  EXPECT_FLOAT_EQ(three.radius, 10.88f);
  EXPECT_EQ(three.scale, 1);
  EXPECT_EQ(three.x0, 12);

  BadgeGeometry tiny = badge_geometry(8, 8, "3");
  EXPECT_FLOAT_EQ(tiny.radius, 8.0f);
  EXPECT_FLOAT_EQ(tiny.cx, 8.0f);
  EXPECT_FLOAT_EQ(tiny.cy, 8.0f);

  // A large icon scales the font up.
  EXPECT_EQ(badge_geometry(256, 256, "7").scale, 12);
}

TEST(BadgeRender, CountFiveOn32GoldenPixels) {
  const BaseIcon out = render_badge(filled(32, 32, kBlue), 5);
  // The glyph "5" fills columns 19..23 of rows 18..24 where its bits are set.
  const std::array<uint8_t, 7> rows{0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E};
  for (int k = 0; k < 7; ++k)
    for (int c = 0; c < 5; ++c) {
      Pixel p = at(out, 19 + c, 18 + k);
      if (rows[k] & (0x10 >> c)) {
        EXPECT_EQ(p, kWhite) << c << "," << k;
      } else {
        EXPECT_EQ(p, kRed) << c << "," << k;
      }
    }
  EXPECT_EQ(at(out, 18, 21), kRed);  // left of the glyph
  EXPECT_EQ(at(out, 30, 21), (Pixel{254, 254, 254, 255}));  // ring, soft outer edge over blue
  EXPECT_EQ(at(out, 29, 21), (Pixel{243, 120, 120, 255}));  // soft edge between fill and ring
  EXPECT_EQ(at(out, 11, 21), (Pixel{58, 66, 210, 255}));    // outer edge mostly blue
  EXPECT_EQ(at(out, 12, 21), kWhite);
  EXPECT_EQ(at(out, 29, 27), kBlue);  // within r + 0.8 but no coverage
  EXPECT_EQ(at(out, 0, 0), kBlue);
  EXPECT_EQ(at(out, 31, 31), kBlue);
}

TEST(BadgeRender, ComposesOverTransparentPixels) {
  const BaseIcon out = render_badge(filled(32, 32, kClear), 5);
  EXPECT_EQ(at(out, 30, 21), (Pixel{255, 255, 255, 254}));
  EXPECT_EQ(at(out, 28, 28), (Pixel{255, 255, 255, 15}));
  EXPECT_EQ(at(out, 20, 12), kWhite);
  EXPECT_EQ(at(out, 0, 0), kClear);
}

TEST(BadgeRender, Over99DrawsNineNinePlus) {
  const BaseIcon out = render_badge(filled(32, 32, kBlue), 150);
  // Glyphs start at columns 12, 18 and 24; the top row is 17.
  for (int x : {13, 14, 15, 19, 20, 21}) EXPECT_EQ(at(out, x, 17), kWhite) << x;
  for (int x : {12, 16, 18, 22}) EXPECT_NE(at(out, x, 17), kWhite) << x;
  for (int x = 24; x <= 28; ++x) EXPECT_EQ(at(out, x, 20), kWhite) << x;  // the bar of "+"
  EXPECT_EQ(at(out, 26, 17), kRed);  // "+" has an empty top row
  EXPECT_EQ(at(out, 20, 21), kRed);
}

TEST(BadgeRender, TinyIconIsClippedWithoutFault) {
  const BaseIcon out = render_badge(filled(8, 8, kBlue), 3);
  ASSERT_EQ(out.rgba.size(), 8u * 8 * 4);
  EXPECT_EQ(at(out, 0, 0), kBlue);
  EXPECT_EQ(at(out, 7, 7), kRed);
  EXPECT_EQ(at(out, 1, 7), (Pixel{242, 108, 108, 255}));
  EXPECT_EQ(at(out, 6, 5), kWhite);  // the visible part of "3"'s top row
  EXPECT_EQ(at(out, 7, 5), kWhite);
  EXPECT_EQ(at(render_badge(filled(8, 8, kClear), 3), 0, 7), (Pixel{255, 255, 255, 250}));
}

TEST(BadgeRender, ZeroAndMalformedIconsComeBackUnchanged) {
  BaseIcon base = filled(32, 32, kBlue);
  base.rgba[5] = 77;
  EXPECT_EQ(render_badge(base, 0).rgba, base.rgba);
  BaseIcon broken = base;
  broken.rgba.resize(10);
  EXPECT_EQ(render_badge(broken, 4).rgba, broken.rgba);
  BaseIcon empty;
  EXPECT_TRUE(render_badge(empty, 4).rgba.empty());
}

}  // namespace
}  // namespace nuvok
