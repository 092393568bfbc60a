#include <gtest/gtest.h>

#include "../main/fake_app.h"
#include "common/base64.h"
#include "fakes.h"
#include "screen_input/hotkey_commands.h"
#include "screen_input/hotkey_parser.h"
#include "screen_input/screenshot.h"

#include <X11/keysym.h>

namespace nuvok {
namespace {

using nuvok::testing::RecordingWindow;

// A window whose queries can fail.
class QueryWindow : public RecordingWindow {
 public:
  Result<bool> is_visible() const override {
    if (visible_fails) return make_error("query failed");
    return visible;
  }
  Result<bool> is_minimized() const override {
    if (minimized_fails) return make_error("query failed");
    return minimized;
  }
  bool visible_fails = false, minimized_fails = false;
};

struct FakeScreen : ScreenSource {
  std::vector<MonitorInfo> list{{"first", 0, 0, 64, 32, false}, {"primary", 64, 0, 48, 48, true}};
  std::string list_error;
  std::vector<std::string> captured;
  Result<std::vector<MonitorInfo>> monitors() override {
    if (!list_error.empty()) return make_error(list_error);
    return list;
  }
  Result<CapturedFrame> capture(const MonitorInfo& m) override {
    captured.push_back(m.name);
    CapturedFrame f = nuvok::testing::solid_frame(m.width, m.height);
    f.format = PixelFormat::Bgrx;
    return f;
  }
  Result<RecorderParts> create_recorder(const MonitorInfo&) override { return make_error("unused"); }
};

std::vector<uint8_t> decode(const std::string& b64) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t buf = 0;
  int bits = 0;
  for (char c : b64) {
    if (c == '=') break;
    buf = (buf << 6) | uint32_t(abc.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(buf >> bits));
    }
  }
  return out;
}

TEST(Screenshots, RecordTheWindowStateAndHideOnlyAShownWindow) {
  struct Case {
    bool visible, minimized, visible_fails, minimized_fails;
    uint8_t recorded;
    bool hides;
  };
  const Case cases[] = {
      {true, false, false, false, 2, true},  {true, true, false, false, 1, false},
      {false, false, false, false, 0, false}, {true, false, true, false, 0, false},
      {true, false, false, true, 2, true},
  };
  for (const Case& c : cases) {
    QueryWindow w;
    w.visible = c.visible;
    w.minimized = c.minimized;
    w.visible_fails = c.visible_fails;
    w.minimized_fails = c.minimized_fails;
    FakeScreen screen;
    std::vector<int> sleeps;
    ScreenshotDeps deps{&screen, [&](std::chrono::milliseconds d) { sleeps.push_back(int(d.count())); }};
    pre_screenshot_window_state = 7;
    Result<std::string> png = capture_screen_blocking(w, deps);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(pre_screenshot_window_state.load(), c.recorded);
    EXPECT_EQ(w.calls, c.hides ? std::vector<std::string>{"hide"} : std::vector<std::string>{});
    EXPECT_EQ(sleeps, c.hides ? std::vector<int>{60} : std::vector<int>{});
    // The JPEG screenshot hides alike but never records.
    QueryWindow again = w;
    again.calls.clear();
    ASSERT_TRUE(capture_screen_jpeg_blocking(again, deps).ok());
    EXPECT_EQ(pre_screenshot_window_state.load(), c.recorded);
    EXPECT_EQ(again.calls, w.calls);
  }
}

TEST(Screenshots, EncodeTheFirstMonitorAsPngOrJpeg) {
  FakeScreen screen;
  RecordingWindow w;
  ScreenshotDeps deps{&screen, [](std::chrono::milliseconds) {}};
  Result<std::string> png = capture_screen_blocking(w, deps);
  ASSERT_TRUE(png.ok());
  const std::vector<uint8_t> p = decode(*png);
  ASSERT_GT(p.size(), 33u);
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(p[19], 64);  // width of the first monitor, not the primary
  EXPECT_EQ(p[25], 6);   // colour type RGBA
  Result<std::string> jpeg = capture_screen_jpeg_blocking(w, deps);
  ASSERT_TRUE(jpeg.ok());
  const std::vector<uint8_t> j = decode(*jpeg);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  EXPECT_EQ(screen.captured, (std::vector<std::string>{"first", "first"}));

  screen.list.clear();
  EXPECT_EQ(capture_screen_blocking(w, deps).error(), "no monitor found");
  screen.list_error = "cannot open X display \":9\"";
  EXPECT_EQ(capture_screen_jpeg_blocking(w, deps).error(), "cannot open X display \":9\"");
}

TEST(RestoreWindow, PutsTheWindowBackAsRecorded) {
  const std::pair<uint8_t, std::vector<std::string>> cases[] = {
      {0, {"hide"}},
      {1, {"show_minimized_inactive"}},
      {2, {"keep_taskbar", "show", "unminimize", "set_focus"}},
      {9, {"keep_taskbar", "show", "unminimize", "set_focus"}},
  };
  for (const auto& [state, calls] : cases) {
    RecordingWindow w;
    w.fail_ops = true;  // failures are dropped; every step is still asked for
    restore_window_state(w, state);
    EXPECT_EQ(w.calls, calls) << int(state);
  }
}

class FakeShortcuts : public ShortcutService {
 public:
  Status register_shortcut(const std::string& a) override {
    log.push_back("register " + a);
    if (!refuse.empty()) return make_error(refuse);
    return {};
  }
  Status unregister_all() override {
    log.push_back("unregister_all");
    if (!unregister_error.empty()) return make_error(unregister_error);
    return {};
  }
  void set_handler(std::function<void(const std::string&, ShortcutState)>) override {}
  std::vector<std::string> log;
  std::string refuse, unregister_error;
};

TEST(ScreenshotHotkey, ReplacesTheShortcutAndPassesTextsThrough) {
  FakeShortcuts s;
  s.unregister_error = "removal failed";
  EXPECT_TRUE(register_screenshot_hotkey(s, "Ctrl+Shift+S").ok());  // a failed removal is ignored
  EXPECT_TRUE(register_screenshot_hotkey(s, "").ok());
  s.refuse = "Couldn't parse shortcut \" \"";
  EXPECT_EQ(register_screenshot_hotkey(s, " ").error(), "Couldn't parse shortcut \" \"");
  EXPECT_EQ(s.log, (std::vector<std::string>{"unregister_all", "register Ctrl+Shift+S", "unregister_all",
                                             "unregister_all", "register  "}));
  EXPECT_EQ(unregister_screenshot_hotkey(s).error(), "removal failed");
}

TEST(HotkeyParser, ReadsModifiersAndOneKey) {
  const std::pair<const char*, ParsedHotkey> ok[] = {
      {"Ctrl+Shift+S", {kModCtrl | kModShift, XK_s}},
      {"Alt+F4", {kModAlt, XK_F4}},
      {"Super+Space", {kModSuper, XK_space}},
      {"Ctrl+Alt+Shift+Super+PrintScreen", {kModCtrl | kModAlt | kModShift | kModSuper, XK_Print}},
      {"control+shift+a", {kModCtrl | kModShift, XK_a}},
      {"Ctrl+1", {kModCtrl, XK_1}},
      {"Ctrl++", {kModCtrl, XK_plus}},
      {"CmdOrCtrl+KeyP", {kModCtrl, XK_p}},
      {"F13", {0, XK_F13}},
      {"Shift+ArrowUp", {kModShift, XK_Up}},
  };
  for (const auto& [text, want] : ok) {
    Result<ParsedHotkey> p = parse_hotkey(text);
    ASSERT_TRUE(p.ok()) << text << ": " << p.error();
    EXPECT_EQ(p.value(), want) << text;
  }
  for (const char* bad : {"", " ", "Ctrl+", "Ctrl++S", "Hyper+S", "Ctrl+Shift", "Ctrl+Nope", "Ctrl+F25", "Ctrl+ S"}) {
    EXPECT_FALSE(parse_hotkey(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace nuvok
