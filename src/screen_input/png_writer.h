// PNG encoding of captured frames: 8-bit RGBA, the encoder's default settings.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "screen_input/captured_frame.h"

namespace nuvok {

// BGRX frames are written with alpha 255.
Result<std::vector<uint8_t>> encode_png(const CapturedFrame& frame);

}  // namespace nuvok
