#include "screen_input/screenshot.h"

#include "common/base64.h"
#include "screen_input/frame_encoder.h"
#include "screen_input/png_writer.h"
#include "screen_input/texts.h"

namespace nuvok {

std::atomic<uint8_t> pre_screenshot_window_state{kWindowWasShown};

namespace {

// Hides a shown window before the capture; records its state for PNG shots.
void window_step(WindowOps& window, ScreenshotDeps& deps, bool record) {
  const uint8_t state = window_state_now(window);
  if (record) pre_screenshot_window_state.exchange(state, std::memory_order_seq_cst);
  if (state == kWindowWasShown) {
    (void)window.hide();
    deps.sleep(kScreenshotHideDelay);
  }
}

Result<CapturedFrame> capture_first_monitor(ScreenshotDeps& deps) {
  Result<std::vector<MonitorInfo>> monitors = deps.source->monitors();
  if (!monitors) return make_error(monitors.error());
  if (monitors->empty()) return make_error(std::string(screen_texts::kNoMonitorCapture));
  return deps.source->capture(monitors->front());
}

}  // namespace

Result<std::string> capture_screen_blocking(WindowOps& window, ScreenshotDeps& deps) {
  window_step(window, deps, true);
  Result<CapturedFrame> frame = capture_first_monitor(deps);
  if (!frame) return make_error(frame.error());
  Result<std::vector<uint8_t>> png = encode_png(frame.value());
  if (!png) return make_error(png.error());
  return base64_encode(png.value());
}

Result<std::string> capture_screen_jpeg_blocking(WindowOps& window, ScreenshotDeps& deps) {
  window_step(window, deps, false);
  Result<CapturedFrame> frame = capture_first_monitor(deps);
  if (!frame) return make_error(frame.error());
  FrameEncoder encoder(kStreamJpegQuality);
  Result<EncodedFrame> encoded = encode_frame(encoder, std::move(frame.value()));
  if (!encoded) return make_error(encoded.error());
  return base64_encode(encoded->jpeg);
}

}  // namespace nuvok
