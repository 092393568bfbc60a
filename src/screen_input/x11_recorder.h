// Continuous capture of one monitor: its own X connection and thread, driven
// by XDamage. The first frame goes out at once; after every change another
// frame follows, paced so that the encoder accepts it, so the last change
// is always delivered. Follows RandR changes of the monitor.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "screen_input/frame_channel.h"
#include "screen_input/screen_source.h"

typedef struct _XDisplay Display;

namespace nuvok {

class X11Recorder : public ScreenRecorder {
 public:
  static Result<RecorderParts> create(const MonitorInfo& monitor);
  ~X11Recorder() override;

  Status start() override;
  Status stop() override;

  // Spacing between deliveries: a little over the encoder's 30 ms so that a
  // delivered frame is never dropped as too early.
  static constexpr std::chrono::microseconds kDeliverySpacing{30500};

 private:
  X11Recorder(Display* display, MonitorInfo monitor, std::unique_ptr<FrameChannel::Sender> sender, int wake_fd);
  void run();

  Display* display_;
  MonitorInfo monitor_;
  std::unique_ptr<FrameChannel::Sender> sender_;
  int wake_fd_;
  int damage_event_base_ = 0;
  int randr_event_base_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace nuvok
