// The screen stream's latest-frame slot, generation counter and recorder slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvok {

struct FrameStore {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> jpeg;
  std::optional<std::string> error;
  uint64_t sequence = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float source_fps = 0;
  float process_ms = 0;
  bool active = false;
};

class ScreenRecorder;

struct ScreenStreamState {
  std::shared_ptr<FrameStore> frames = std::make_shared<FrameStore>();
  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
  std::mutex recorder_mu;
  std::shared_ptr<ScreenRecorder> recorder;
};

}  // namespace nuvok
