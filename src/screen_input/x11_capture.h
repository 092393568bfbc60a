// Reading screen pixels from an X server: RandR monitors and XShm grabs.
#pragma once

#include <memory>
#include <vector>

#include "common/result.h"
#include "screen_input/captured_frame.h"
#include "screen_input/screen_source.h"

typedef struct _XDisplay Display;

namespace nuvok {

// RandR monitors in the server's order; without RandR the whole screen.
Result<std::vector<MonitorInfo>> x11_monitors(Display* display);

// Grabs rectangles of the root window, through shared memory when the
// server offers it. One grabber belongs to one thread.
class X11Grabber {
 public:
  explicit X11Grabber(Display* display);
  ~X11Grabber();
  X11Grabber(const X11Grabber&) = delete;
  X11Grabber& operator=(const X11Grabber&) = delete;

  Result<CapturedFrame> grab(int32_t x, int32_t y, uint32_t width, uint32_t height);

 private:
  Status ensure_shm_image(uint32_t width, uint32_t height);
  void release_shm_image();

  struct Shm;
  Display* display_;
  bool use_shm_;
  std::unique_ptr<Shm> shm_;
};

// The screen-capture platform over our own X connections.
class X11ScreenSource : public ScreenSource {
 public:
  Result<std::vector<MonitorInfo>> monitors() override;
  Result<CapturedFrame> capture(const MonitorInfo& monitor) override;
  Result<RecorderParts> create_recorder(const MonitorInfo& monitor) override;
};

}  // namespace nuvok
