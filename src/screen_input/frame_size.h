// The size a captured frame is encoded at: fit inside 1920 x 1080, never enlarged.
#pragma once

#include <cstdint>

namespace nuvok {

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// Both sides must be greater than 0. Computed in 32-bit floats.
FrameSize stream_target_size(uint32_t width, uint32_t height);

}  // namespace nuvok
