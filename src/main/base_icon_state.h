// The undecorated window icon on which badges are drawn.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace nuvok {

struct BaseIcon {
  std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
};

struct BaseIconState {
  std::mutex mu;
  std::optional<BaseIcon> icon;
};

}  // namespace nuvok
