// The X11 adapters against a real X server (run under Xvfb at 1920x1080).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "screen_input/x11_capture.h"
#include "screen_input/x11_input_simulator.h"
#include "screen_input/x11_shortcut_service.h"
// Xlib last: it defines macros such as Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace nuvok {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A small client of our own that shows a coloured window and watches input.
class Client {
 public:
  Client() {
    d = XOpenDisplay(nullptr);
    if (!d) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xff0000;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask |
                   ExposureMask;
    w = XCreateWindow(d, DefaultRootWindow(d), 100, 50, 400, 300, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    XSync(d, False);
    wait_for([&](const XEvent& e) { return e.type == Expose; }, 2s);
  }
  ~Client() {
    if (d) XCloseDisplay(d);
  }
  void set_colour(unsigned long rgb) {
    XSetWindowBackground(d, w, rgb);
    XClearWindow(d, w);
    XSync(d, False);
  }
  void focus() {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  }
  // Collects events until `done` holds for one, or the time is up.
  template <class F>
  bool wait_for(F&& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        events.push_back(e);
        if (done(e)) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  std::vector<KeySym> pressed_keysyms() const {
    std::vector<KeySym> out;
    for (XEvent e : events)
      if (e.type == KeyPress) out.push_back(XLookupKeysym(&e.xkey, 0));
    return out;
  }
  std::vector<unsigned> buttons(int type) const {
    std::vector<unsigned> out;
    for (const XEvent& e : events)
      if (e.type == type) out.push_back(e.xbutton.button);
    return out;
  }
  Display* d = nullptr;
  Window w = 0;
  std::vector<XEvent> events;
};

class X11Adapters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!client.d) GTEST_SKIP() << "no X display";
  }
  Client client;
};

bool pixel_is(const CapturedFrame& f, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t* p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
  if (f.format == PixelFormat::Bgrx) return p[2] == r && p[1] == g && p[0] == b;
  return p[0] == r && p[1] == g && p[2] == b;
}

TEST_F(X11Adapters, CapturesTheMonitorWithAKnownPattern) {
  X11ScreenSource source;
  auto monitors = source.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_FALSE(monitors->empty());
  const MonitorInfo& m = monitors->front();
  EXPECT_EQ(m.width, 1920u);
  EXPECT_EQ(m.height, 1080u);
  auto frame = source.capture(m);
  ASSERT_TRUE(frame.ok()) << frame.error();
  ASSERT_EQ(frame->pixels.size(), std::size_t(1920) * 1080 * 4);
  EXPECT_TRUE(pixel_is(*frame, 101, 51, 255, 0, 0));
  EXPECT_TRUE(pixel_is(*frame, 499, 349, 255, 0, 0));
  // A region capture starts at its own origin.
  MonitorInfo part{"part", 300, 200, 50, 40, false};
  auto small = source.capture(part);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 50u);
  EXPECT_TRUE(pixel_is(*small, 0, 0, 255, 0, 0));
}

TEST_F(X11Adapters, RecorderSendsAFirstFrameAndTheLastChangeThenStops) {
  X11ScreenSource source;
  auto monitors = source.monitors();
  ASSERT_TRUE(monitors.ok());
  auto parts = source.create_recorder(monitors->front());
  ASSERT_TRUE(parts.ok()) << parts.error();
  ASSERT_TRUE(parts->recorder->start().ok());
  CapturedFrame f;
  ASSERT_EQ(parts->frames->receive(f, 3000ms), ReceiveOutcome::Frame);
  // Gaps count from the frame before, not from when the changes below were made.
  Clock::time_point last_frame = Clock::now();
  EXPECT_TRUE(pixel_is(f, 150, 100, 255, 0, 0));

  // A burst of changes: whatever is delivered in between, the last colour arrives.
  for (unsigned long c : {0x00ff00ul, 0x0000fful, 0x123456ul}) client.set_colour(c);
  bool saw_last = false;
  std::vector<Clock::duration> gaps;
  while (!saw_last) {
    ASSERT_EQ(parts->frames->receive(f, 3000ms), ReceiveOutcome::Frame) << "the last change never arrived";
    gaps.push_back(Clock::now() - last_frame);
    last_frame = Clock::now();
    saw_last = pixel_is(f, 150, 100, 0x12, 0x34, 0x56);
  }
  for (auto g : gaps) EXPECT_GE(g, 29ms);  // paced for the encoder

  // Nothing changes: nothing more is sent.
  EXPECT_EQ(parts->frames->receive(f, 200ms), ReceiveOutcome::Timeout);

  const auto t0 = Clock::now();
  ASSERT_TRUE(parts->recorder->stop().ok());
  EXPECT_LT(Clock::now() - t0, 500ms);
  parts->recorder.reset();
  EXPECT_EQ(parts->frames->receive(f, 100ms), ReceiveOutcome::Closed);
}

TEST_F(X11Adapters, InjectsPointerButtonsWheelAndKeys) {
  auto created = X11InputSimulator::create();
  ASSERT_TRUE(created.ok()) << created.error();
  InputSimulator& sim = *created.value();
  client.focus();
  ASSERT_TRUE(sim.move_to(150, 120).ok());
  ASSERT_TRUE(client.wait_for([](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x == 50; }, 2s));
  ASSERT_TRUE(sim.button(MouseButton::Right, ButtonAction::Click).ok());
  ASSERT_TRUE(sim.wheel(WheelAxis::Vertical, 2).ok());
  ASSERT_TRUE(sim.wheel(WheelAxis::Vertical, -1).ok());
  ASSERT_TRUE(sim.wheel(WheelAxis::Horizontal, 1).ok());
  ASSERT_TRUE(sim.wheel(WheelAxis::Horizontal, -1).ok());
  ASSERT_TRUE(client.wait_for([&](const XEvent&) { return client.buttons(ButtonRelease).size() == 6; }, 2s));
  EXPECT_EQ(client.buttons(ButtonPress), (std::vector<unsigned>{3, 5, 5, 4, 7, 6}));

  const InputKey keys[] = {InputKey::named(vk::Escape), InputKey::character_key('a'), InputKey::named(vk::F1 + 12),
                           InputKey::character_key('+'), InputKey::character_key(0)};
  for (const InputKey& k : keys) {
    ASSERT_TRUE(sim.key(k, true).ok());
    ASSERT_TRUE(sim.key(k, false).ok());
  }
  ASSERT_TRUE(client.wait_for([&](const XEvent&) { return client.pressed_keysyms().size() == 4; }, 2s));
  EXPECT_EQ(client.pressed_keysyms(), (std::vector<KeySym>{XK_Escape, XK_a, XK_F13, XK_plus}));

  // What a lost key-up leaves held is released at the session's end.
  client.events.clear();
  ASSERT_TRUE(sim.key(InputKey::character_key('b'), true).ok());
  ASSERT_TRUE(sim.button(MouseButton::Left, ButtonAction::Press).ok());
  sim.release_held();
  ASSERT_TRUE(client.wait_for([&](const XEvent& e) { return e.type == KeyRelease; }, 2s));
  ASSERT_TRUE(client.wait_for([&](const XEvent& e) { return e.type == ButtonRelease; }, 2s));
}

struct Presses {
  std::mutex mu;
  std::vector<ShortcutState> seen;
  std::deque<std::function<void()>> queue;
  void post(std::function<void()> fn) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(fn));
  }
  // Runs what was posted, as the main thread would.
  void pump_for(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mu);
        now.swap(queue);
      }
      for (auto& f : now) f();
      std::this_thread::sleep_for(5ms);
    }
  }
};

void tap(Display* d, KeySym sym, bool press) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press ? True : False, CurrentTime);
  XSync(d, False);
}

TEST_F(X11Adapters, HotkeyFiresOncePerHoldWithNumLockOnAndReportsRefusedGrabs) {
  Presses presses;
  X11ShortcutService service([&](std::function<void()> fn) { presses.post(std::move(fn)); });
  service.set_handler([&](const std::string& accel, ShortcutState s) {
    EXPECT_EQ(accel, "Ctrl+Shift+S");
    presses.seen.push_back(s);
  });
  ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+S").ok());
  ASSERT_TRUE(service.register_shortcut("Ctrl+Shift+S").ok());  // the same again is fine

  Display* d = client.d;
  tap(d, XK_Num_Lock, true);  // Num Lock on
  tap(d, XK_Num_Lock, false);
  tap(d, XK_Control_L, true);
  tap(d, XK_Shift_L, true);
  tap(d, XK_s, true);
  presses.pump_for(700ms);  // long enough for the server's auto-repeat
  tap(d, XK_s, false);
  tap(d, XK_Shift_L, false);
  tap(d, XK_Control_L, false);
  tap(d, XK_Num_Lock, true);  // Num Lock off again
  tap(d, XK_Num_Lock, false);
  presses.pump_for(200ms);
  EXPECT_EQ(presses.seen, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));

  // Removed: no more events.
  ASSERT_TRUE(service.unregister_all().ok());
  presses.seen.clear();
  tap(d, XK_Control_L, true);
  tap(d, XK_Shift_L, true);
  tap(d, XK_s, true);
  tap(d, XK_s, false);
  tap(d, XK_Shift_L, false);
  tap(d, XK_Control_L, false);
  presses.pump_for(150ms);
  EXPECT_TRUE(presses.seen.empty());

  // Another program holds the combination: the registration is refused.
  XGrabKey(d, XKeysymToKeycode(d, XK_k), ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync,
           GrabModeAsync);
  XSync(d, False);
  auto refused = service.register_shortcut("Ctrl+Alt+K");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("Ctrl+Alt+K"), std::string::npos) << refused.error();
  EXPECT_FALSE(service.register_shortcut("Ctrl+Nope").ok());
}

}  // namespace
}  // namespace nuvok
