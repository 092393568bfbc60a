// Frames per second that the stream delivers while the screen changes all the
// time, and the time of a PNG screenshot. Needs an X display (Xvfb 1920x1080).
#include <X11/Xlib.h>
#undef Status

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "../../tests/main/fake_app.h"
#include "screen_input/frame_answer.h"
#include "screen_input/screenshot.h"
#include "screen_input/stream_control.h"
#include "screen_input/x11_capture.h"

using namespace nuvok;
using Clock = std::chrono::steady_clock;

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::printf("stream bench: no X display\n");
    return 0;
  }
  // A window that repaints itself all the time, like a playing video.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect, &a);
  XMapRaised(d, w);
  XSync(d, False);
  std::atomic<bool> painting{true};
  std::thread painter([&] {
    unsigned long c = 0;
    while (painting) {
      XSetWindowBackground(d, w, (c += 0x010203) & 0xffffff);
      XClearWindow(d, w);
      XSync(d, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  });

  X11ScreenSource source;
  ScreenStreamState state;
  nuvok::testing::RecordingWindow window;
  StreamDeps deps{&source, [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
                  start_detached_encoder_thread};
  if (Status s = start_screen_stream(state, window, deps); !s) {
    std::printf("stream bench: %s\n", s.error().c_str());
    return 0;
  }
  // Read frames as the page does: each request asks for anything newer.
  uint64_t after = 0;
  uint64_t first_seen = 0;
  int frames = 0;
  double process_sum = 0;
  const auto t0 = Clock::now();
  const auto first_deadline = t0 + std::chrono::seconds(3);
  while (after == 0 && Clock::now() < first_deadline) {
    FrameAnswer f = answer_frame_request(*state.frames, after, "x");
    if (f.status == 200) after = std::stoull(f.headers[4].second);
  }
  first_seen = after;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(5);
  while (Clock::now() < end) {
    FrameAnswer f = answer_frame_request(*state.frames, after, "x");
    if (f.status != 200) continue;
    after = std::stoull(f.headers[4].second);
    process_sum += std::stod(f.headers[8].second);
    ++frames;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  (void)stop_screen_stream(state);
  painting = false;
  painter.join();
  std::printf("stream 1920x1080 under continuous change: %.1f frames/s published, %.1f/s read, %.1f ms encode each\n",
              double(after - first_seen) / secs, frames / secs, frames ? process_sum / frames : 0.0);

  ScreenshotDeps shot{&source, [](std::chrono::milliseconds) {}};
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto s0 = Clock::now();
    Result<std::string> png = capture_screen_blocking(window, shot);
    if (!png) {
      std::printf("screenshot failed: %s\n", png.error().c_str());
      break;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
  }
  std::printf("PNG screenshot 1920x1080 (capture + PNG + Base64): %.1f ms\n", best);
  XCloseDisplay(d);
  return 0;
}
