// Test doubles shared by the screen and input tests.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "screen_input/clock.h"
#include "screen_input/frame_channel.h"
#include "screen_input/input_simulator.h"
#include "screen_input/screen_source.h"

namespace nuvok::testing {

class FakeClock : public MonotonicClock {
 public:
  MonoTime now() const override { return t; }
  void advance(std::chrono::nanoseconds d) { t += d; }
  MonoTime t = MonoTime(std::chrono::hours(1));
};

// A frame of one colour in the given format.
inline CapturedFrame solid_frame(uint32_t w, uint32_t h, uint8_t r = 10, uint8_t g = 120, uint8_t b = 240) {
  CapturedFrame f;
  f.width = w;
  f.height = h;
  f.pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = r;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = b;
    f.pixels[i + 3] = 255;
  }
  return f;
}

// Receives what a script says, moving the fake clock before each answer.
class ScriptedReceiver : public FrameReceiver {
 public:
  struct Step {
    std::chrono::nanoseconds wait;
    ReceiveOutcome outcome;
  };
  ScriptedReceiver(FakeClock& clock, std::deque<Step> steps, std::vector<std::chrono::milliseconds>& timeouts)
      : clock_(clock), steps_(std::move(steps)), timeouts_(timeouts) {}
  ReceiveOutcome receive(CapturedFrame& out, std::chrono::milliseconds timeout) override {
    timeouts_.push_back(timeout);
    if (steps_.empty()) return ReceiveOutcome::Closed;
    Step s = steps_.front();
    steps_.pop_front();
    clock_.advance(s.wait);
    if (s.outcome == ReceiveOutcome::Frame) out = solid_frame(4, 4);
    return s.outcome;
  }

 private:
  FakeClock& clock_;
  std::deque<Step> steps_;
  std::vector<std::chrono::milliseconds>& timeouts_;
};

// Records every operation as text; fails the operations named in `fail`.
class RecordingSimulator : public InputSimulator {
 public:
  Status move_to(int32_t x, int32_t y) override { return log("move " + std::to_string(x) + "," + std::to_string(y)); }
  Status button(MouseButton b, ButtonAction a) override {
    static const char* names[] = {"left", "middle", "right"};
    static const char* actions[] = {"press", "release", "click"};
    return log(std::string(actions[int(a)]) + " " + names[int(b)]);
  }
  Status wheel(WheelAxis axis, int32_t n) override {
    return log(std::string(axis == WheelAxis::Vertical ? "vwheel " : "hwheel ") + std::to_string(n));
  }
  Status key(const InputKey& k, bool press) override {
    std::string what = k.kind == InputKey::Kind::Named ? "vk" + std::to_string(k.virtual_key)
                                                       : "char" + std::to_string(uint32_t(k.character));
    return log(std::string(press ? "down " : "up ") + what);
  }
  void release_held() override { ops.push_back("release_held"); }

  Status log(std::string op) {
    ops.push_back(op);
    for (const std::string& f : fail)
      if (op.rfind(f, 0) == 0) return make_error("injection refused: " + op);
    return {};
  }
  std::vector<std::string> ops;
  std::vector<std::string> fail;
};

}  // namespace nuvok::testing
