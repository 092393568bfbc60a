// Injecting one remote input record.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "screen_input/clock.h"
#include "screen_input/input_inject_state.h"
#include "screen_input/input_simulator.h"

namespace nuvok {

struct InputRecord {
  std::string event_type;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<std::string> button;
  std::optional<std::string> key;
  std::optional<std::string> code;
};

struct MonitorRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct InputPlatform {
  std::function<Result<std::unique_ptr<InputSimulator>>()> create_simulator;
  // The monitor pointer fractions refer to; nullopt when there is none.
  std::function<Result<std::optional<MonitorRect>>()> current_monitor;
  const MonotonicClock* clock = &SteadyClock::instance();
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) { real_sleep(d); };
};

inline constexpr std::chrono::milliseconds kDoubleClickPause{50};
inline constexpr std::chrono::seconds kMonitorSizeMaxAge{2};
// A peer may send any wheel amount; one event scrolls at most this many notches.
inline constexpr int32_t kMaxWheelNotches = 20;

Status simulate_input(InputInjectState& state, const InputRecord& record, InputPlatform& platform);

// Releases whatever injection still holds down (when a session ends).
void release_injected_input(InputInjectState& state);

// Truncates toward zero into the signed 32-bit range; NaN gives 0.
int32_t truncate_to_i32(double v);

}  // namespace nuvok
