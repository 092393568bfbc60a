// Turns captured frames into JPEG frames that fit 1920 x 1080, keeping what
// lasts from one frame to the next: the target image, the resizer's buffers
// and the frame-rate window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "screen_input/captured_frame.h"
#include "screen_input/clock.h"
#include "screen_input/jpeg_writer.h"
#include "screen_input/triangle_resizer.h"

namespace nuvok {

inline constexpr uint8_t kStreamJpegQuality = 82;

class FrameEncoder {
 public:
  explicit FrameEncoder(uint8_t quality, const MonotonicClock& clock = SteadyClock::instance());

  bool has_target() const { return target_.has_value(); }
  uint32_t target_width() const { return target_width_; }
  uint32_t target_height() const { return target_height_; }
  const uint8_t* target_data() const { return target_ ? target_->data() : nullptr; }
  uint32_t frames_in_window() const { return frames_in_window_; }
  float source_fps() const { return source_fps_; }
  MonoTime fps_window_start() const { return fps_window_start_; }

 private:
  friend Result<EncodedFrame> encode_frame(FrameEncoder& encoder, CapturedFrame frame);

  const MonotonicClock& clock_;
  TriangleResizer resizer_;
  JpegWriter jpeg_;
  std::optional<std::vector<uint8_t>> target_;
  uint32_t target_width_ = 0;
  uint32_t target_height_ = 0;
  MonoTime fps_window_start_;
  uint32_t frames_in_window_ = 0;
  float source_fps_ = 0;
};

// Scales (when needed) and encodes one frame; the frame is consumed.
Result<EncodedFrame> encode_frame(FrameEncoder& encoder, CapturedFrame frame);

// Seconds of a duration as a 32-bit float: whole seconds + nanoseconds / 1e9.
float seconds_f32(std::chrono::nanoseconds d);

}  // namespace nuvok
