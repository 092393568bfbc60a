#include "screen_input/frame_encoder.h"

#include <string>

#include "screen_input/frame_size.h"
#include "screen_input/texts.h"

namespace nuvok {

float seconds_f32(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds(0);
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = d - whole;
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

FrameEncoder::FrameEncoder(uint8_t quality, const MonotonicClock& clock)
    : clock_(clock), resizer_(BandWorkers::default_bands()), jpeg_(quality), fps_window_start_(clock.now()) {}

Result<EncodedFrame> encode_frame(FrameEncoder& enc, CapturedFrame frame) {
  const MonoTime started = enc.clock_.now();
  if (frame.width == 0 || frame.height == 0) return make_error(std::string(screen_texts::kEmptyFrame));

  const FrameSize target = stream_target_size(frame.width, frame.height);
  Result<std::vector<uint8_t>> jpeg = make_error("");
  if (target.width == frame.width && target.height == frame.height) {
    jpeg = enc.jpeg_.encode(frame.pixels.data(), frame.pixels.size(), frame.width, frame.height, frame.format);
  } else {
    if (!enc.target_ || enc.target_width_ != target.width || enc.target_height_ != target.height) {
      enc.target_.emplace(std::size_t(target.width) * target.height * 4, uint8_t{0});
      enc.target_width_ = target.width;
      enc.target_height_ = target.height;
    }
    // The encoder follows the resize row by row while the rest is resampled.
    const uint8_t* rows = enc.target_->data();
    const std::size_t row_bytes = std::size_t(target.width) * 4;
    uint32_t written = 0;
    Status writing;
    Status resized = enc.resizer_.resize(frame.pixels.data(), frame.pixels.size(), frame.width, frame.height,
                                         enc.target_->data(), target.width, target.height, [&](uint32_t ready) {
                                           if (!writing) return;
                                           if (written == 0) writing = enc.jpeg_.begin(target.width, target.height, frame.format);
                                           if (writing) writing = enc.jpeg_.write_rows(rows + written * row_bytes, ready - written);
                                           written = ready;
                                         });
    if (!resized) return make_error(resized.error());
    frame.pixels = {};  // the source is not needed any more
    if (!writing) return make_error(writing.error());
    jpeg = enc.jpeg_.finish();
  }
  if (!jpeg) return make_error(jpeg.error());

  ++enc.frames_in_window_;  // wraps like the counter it is
  const MonoTime now = enc.clock_.now();
  const auto elapsed = now - enc.fps_window_start_;
  if (elapsed >= std::chrono::seconds(1)) {
    enc.source_fps_ = static_cast<float>(enc.frames_in_window_) / seconds_f32(elapsed);
    enc.frames_in_window_ = 0;
    enc.fps_window_start_ = now;
  }
  EncodedFrame out;
  out.jpeg = std::move(jpeg.value());
  out.width = target.width;
  out.height = target.height;
  out.source_fps = enc.source_fps_;
  out.process_ms = seconds_f32(enc.clock_.now() - started) * 1000.0f;
  return out;
}

}  // namespace nuvok
