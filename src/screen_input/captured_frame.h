// A captured screen frame and an encoded JPEG frame.
#pragma once

#include <cstdint>
#include <vector>

namespace nuvok {

// Byte order of the four bytes of a pixel. X servers hand out BGRX; the
// encoders take either without converting.
enum class PixelFormat { Rgba, Bgrx };

struct CapturedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows top to bottom, no padding
  PixelFormat format = PixelFormat::Rgba;
};

struct EncodedFrame {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
  float source_fps = 0;
  float process_ms = 0;
};

}  // namespace nuvok
