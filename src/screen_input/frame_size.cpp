#include "screen_input/frame_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuvok {
namespace {

uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;  // negative or NaN
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

FrameSize stream_target_size(uint32_t width, uint32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  float s = std::min(1920.0f / w, 1080.0f / h);
  s = std::min(s, 1.0f);
  volatile float pw = w * s;  // keep each product a 32-bit float
  volatile float ph = s * h;
  const uint32_t tw = saturate_u32(std::round(static_cast<float>(pw)));
  const uint32_t th = saturate_u32(std::round(static_cast<float>(ph)));
  return FrameSize{std::max<uint32_t>(tw, 1), std::max<uint32_t>(th, 1)};
}

}  // namespace nuvok
