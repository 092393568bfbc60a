#include "screen_input/input_inject.h"

#include <cmath>
#include <limits>

#include "screen_input/lock_poison.h"
#include "screen_input/texts.h"

namespace nuvok {
namespace {

int32_t saturate_i32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

MouseButton button_from(const std::optional<std::string>& name) {
  if (name && *name == "middle") return MouseButton::Middle;
  if (name && *name == "right") return MouseButton::Right;
  return MouseButton::Left;
}

Result<InputSimulator*> obtain_simulator(InputInjectState& state, InputPlatform& platform) {
  if (!state.simulator) {
    Result<std::unique_ptr<InputSimulator>> created = platform.create_simulator();
    if (!created) return make_error(created.error());
    state.simulator = std::move(created.value());
  }
  return state.simulator.get();
}

Result<MonitorSizeCache> monitor_size(InputInjectState& state, InputPlatform& platform) {
  const MonoTime now = platform.clock->now();
  if (state.monitor_size) {
    const MonitorSizeCache& c = *state.monitor_size;
    const auto age = now < c.measured_at ? MonoTime::duration::zero() : now - c.measured_at;
    if (age <= kMonitorSizeMaxAge && c.width > 0 && c.height > 0) return c;
  }
  Result<std::optional<MonitorRect>> found = platform.current_monitor();
  if (!found) return make_error(found.error());
  if (!found.value()) return make_error(std::string(screen_texts::kNoMonitorInput));
  const MonitorRect& m = *found.value();
  MonitorSizeCache c;
  c.measured_at = platform.clock->now();
  c.width = saturate_i32(int64_t(m.width));
  c.height = saturate_i32(int64_t(m.height));
  c.x = m.x;
  c.y = m.y;
  state.monitor_size = c;
  return c;
}

Status pointer_event(InputInjectState& state, const InputRecord& r, InputPlatform& platform) {
  const bool is_move = r.event_type == "mousemove";
  if (r.x && r.y) {
    Result<MonitorSizeCache> size = monitor_size(state, platform);
    if (!size) return make_error(size.error());
    Result<InputSimulator*> sim = obtain_simulator(state, platform);
    if (!sim) return make_error(sim.error());
    const int32_t px = truncate_to_i32(*r.x * double(size->width));
    const int32_t py = truncate_to_i32(*r.y * double(size->height));
    if (Status s = (*sim)->move_to(saturate_i32(int64_t(px) + size->x), saturate_i32(int64_t(py) + size->y)); !s)
      return s;
    if (is_move) return {};
  } else if (is_move) {
    return {};
  }
  Result<InputSimulator*> sim = obtain_simulator(state, platform);
  if (!sim) return make_error(sim.error());
  const ButtonAction action = r.event_type == "mousedown" ? ButtonAction::Press : ButtonAction::Release;
  return (*sim)->button(button_from(r.button), action);
}

Status double_click(InputInjectState& state, const InputRecord& r, InputPlatform& platform) {
  Result<InputSimulator*> sim = obtain_simulator(state, platform);
  if (!sim) return make_error(sim.error());
  const MouseButton b = button_from(r.button);
  if (Status s = (*sim)->button(b, ButtonAction::Click); !s) return s;
  platform.sleep(kDoubleClickPause);
  return (*sim)->button(b, ButtonAction::Click);
}

int32_t wheel_notches(double amount) {
  const int32_t n = truncate_to_i32(amount);
  return n < -kMaxWheelNotches ? -kMaxWheelNotches : (n > kMaxWheelNotches ? kMaxWheelNotches : n);
}

Status wheel(InputInjectState& state, const InputRecord& r, InputPlatform& platform) {
  Result<InputSimulator*> sim = obtain_simulator(state, platform);
  if (!sim) return make_error(sim.error());
  if (r.x) {
    if (int32_t n = wheel_notches(*r.x); n != 0) {
      if (Status s = (*sim)->wheel(WheelAxis::Vertical, n); !s) return s;
    }
  }
  if (r.y) {
    if (int32_t n = wheel_notches(*r.y); n != 0) {
      if (Status s = (*sim)->wheel(WheelAxis::Horizontal, n); !s) return s;
    }
  }
  return {};
}

Status key_event(InputInjectState& state, const InputRecord& r, InputPlatform& platform) {
  if (!r.key) return {};
  Result<InputSimulator*> sim = obtain_simulator(state, platform);
  if (!sim) return make_error(sim.error());
  std::optional<InputKey> key;
  if (r.code) key = key_from_code(*r.code);
  if (!key) key = key_from_name(*r.key);
  return (*sim)->key(*key, r.event_type == "keydown");
}

}  // namespace

int32_t truncate_to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(v));
}

Status simulate_input(InputInjectState& state, const InputRecord& r, InputPlatform& platform) {
  std::lock_guard lock(state.mu);
  if (state.poisoned) return make_error(std::string(screen_texts::kInputLockPoisoned));
  PoisonOnUnwind guard(state.poisoned);
  const std::string& t = r.event_type;
  if (t == "mousemove" || t == "mousedown" || t == "mouseup") return pointer_event(state, r, platform);
  if (t == "dblclick") return double_click(state, r, platform);
  if (t == "wheel") return wheel(state, r, platform);
  if (t == "keydown" || t == "keyup") return key_event(state, r, platform);
  return {};
}

void release_injected_input(InputInjectState& state) {
  std::lock_guard lock(state.mu);
  if (state.poisoned || !state.simulator) return;
  state.simulator->release_held();
}

}  // namespace nuvok
