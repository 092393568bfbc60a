// The input simulator (created on first use) and the cached monitor size.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "screen_input/input_simulator.h"

namespace nuvok {

struct MonitorSizeCache {
  std::chrono::steady_clock::time_point measured_at;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;  // origin of the monitor in root-window pixels
  int32_t y = 0;
};

struct InputInjectState {
  std::mutex mu;
  bool poisoned = false;  // a holder of `mu` ended abnormally
  std::shared_ptr<InputSimulator> simulator;
  std::optional<MonitorSizeCache> monitor_size;
};

}  // namespace nuvok
