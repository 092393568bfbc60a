// Monotonic time and sleeping, injected so tests run on fake time.
#pragma once

#include <chrono>
#include <thread>

namespace nuvok {

using MonoTime = std::chrono::steady_clock::time_point;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonoTime now() const = 0;
};

class SteadyClock : public MonotonicClock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
  static const SteadyClock& instance() {
    static const SteadyClock clock;
    return clock;
  }
};

using Sleeper = void (*)(std::chrono::milliseconds);
inline void real_sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace nuvok
