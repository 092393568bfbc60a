// The screen stream's latest-frame store, generation counter and recorder slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screen_input/screen_source.h"

namespace nuvok {

// Every field is read and written under `mu`; every change that can end a
// wait is followed by cv.notify_all().
struct FrameStore {
  std::mutex mu;
  std::condition_variable cv;
  bool poisoned = false;  // a holder of `mu` ended abnormally
  std::vector<uint8_t> jpeg;
  std::optional<std::string> error;
  uint64_t sequence = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float source_fps = 0;
  float process_ms = 0;
  bool active = false;
};

struct ScreenStreamState {
  std::shared_ptr<FrameStore> frames = std::make_shared<FrameStore>();
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
  std::mutex recorder_mu;
  bool recorder_poisoned = false;
  std::unique_ptr<ScreenRecorder> recorder;
};

}  // namespace nuvok
