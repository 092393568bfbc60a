// The input simulator (created on first use) and the cached monitor size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace nuvok {

class InputSimulator;

struct MonitorSizeCache {
  std::chrono::steady_clock::time_point measured_at;
  int32_t width = 0;
  int32_t height = 0;
};

struct InputInjectState {
  std::mutex mu;
  std::shared_ptr<InputSimulator> simulator;
  std::optional<MonitorSizeCache> monitor_size;
};

}  // namespace nuvok
