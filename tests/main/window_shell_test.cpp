// Window commands, window and tray events, the shortcut path and the setup hook,
// over fakes of the window, tray and application.
#include <gtest/gtest.h>

#include "fake_app.h"
#include "main/badge_renderer.h"
#include "main/default_window_icon.h"
#include "main/dispatcher.h"
#include "main/page_lifecycle.h"
#include "main/setup_app.h"
#include "main/tray_status.h"
#include "main/shell_switches.h"
#include "main/window_commands.h"
#include "main/window_events.h"

namespace nuvok {
namespace {

using testing::FakeApp;
using Calls = std::vector<std::string>;

BaseIcon checker_icon() {
  BaseIcon icon;
  icon.width = icon.height = 32;
  for (uint32_t i = 0; i < 32 * 32; ++i) {
    uint8_t v = static_cast<uint8_t>(i * 7);
    icon.rgba.insert(icon.rgba.end(), {v, uint8_t(255 - v), 40, uint8_t(i % 3 ? 255 : 128)});
  }
  return icon;
}

struct Answer {
  bool ok = false;
  json value;
  int count = 0;
};

class WindowShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_keep_in_taskbar(true);
    store_keyboard_capture(false);
    set_keyboard_capture_listener(nullptr);
    set_default_window_icon(std::nullopt);
    register_window_commands(ext);
    app.registry.manage(base);
    app.registry.manage(tray_status);
    app.has_tray = true;
  }
  void TearDown() override {
    set_keyboard_capture_listener(nullptr);
    store_keyboard_capture(false);
    store_keep_in_taskbar(true);
    set_default_window_icon(std::nullopt);
  }

  // Runs a command to its answer (async bodies included).
  // `payload` is JSON text, as the page sends it.
  Answer call(const std::string& name, const std::string& payload = "{}") {
    auto answer = std::make_shared<Answer>();
    CommandCall c{name, Payload::from_json(json::parse(payload)), &app.window, &app};
    dispatcher.dispatch(std::move(c), Resolver([answer](bool ok, const json& v) {
                          answer->ok = ok;
                          answer->value = v;
                          ++answer->count;
                        }));
    while (!app.runner.tasks.empty()) app.runner.run_at(0);
    return *answer;
  }

  void expect_null_reply(const Answer& a) {
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_null());
  }

  FakeApp app;
  ShellExtensions ext;
  Dispatcher dispatcher{ext.commands, app.runner};
  std::shared_ptr<BaseIconState> base = std::make_shared<BaseIconState>();
  std::shared_ptr<TrayStatusState> tray_status = std::make_shared<TrayStatusState>();
};

TEST_F(WindowShellTest, WinShowRunsOffTheMainThreadInOrderAndIgnoresFailures) {
  auto answer = std::make_shared<Answer>();
  CommandCall c{"win_show", Payload::from_json(json::object()), &app.window, &app};
  dispatcher.dispatch(std::move(c), Resolver([answer](bool ok, const json&) { answer->ok = ok, ++answer->count; }));
  EXPECT_EQ(answer->count, 0);  // queued as a task
  ASSERT_EQ(app.runner.tasks.size(), 1u);
  app.window.fail_ops = true;
  app.runner.run_at(0);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(app.window.calls, (Calls{"keep_taskbar", "show", "unminimize", "on_top", "set_focus", "not_on_top"}));
}

TEST_F(WindowShellTest, SimpleWindowCommands) {
  struct Case {
    const char* command;
    bool maximized;
    Calls calls;
  };
  for (const Case& c : {Case{"win_minimize", false, {"minimize"}}, Case{"win_close", false, {"hide"}},
                        Case{"win_toggle_maximize", false, {"maximize"}},
                        Case{"win_toggle_maximize", true, {"unmaximize"}}}) {
    app.window.calls.clear();
    app.window.maximized = c.maximized;
    app.window.fail_ops = true;
    expect_null_reply(call(c.command));
    EXPECT_EQ(app.window.calls, c.calls) << c.command;
  }
  app.window.calls.clear();
  app.window.fail_queries = true;
  expect_null_reply(call("win_toggle_maximize"));
  EXPECT_TRUE(app.window.calls.empty());
}

TEST_F(WindowShellTest, KeepInTaskbarHidesOnlyAMinimizedWindowWhenTurnedOff) {
  app.window.minimized = true;
  expect_null_reply(call("set_keep_in_taskbar", R"({"enabled":true})"));
  EXPECT_TRUE(keep_in_taskbar());
  EXPECT_TRUE(app.window.calls.empty());

  expect_null_reply(call("set_keep_in_taskbar", R"({"enabled":false})"));
  EXPECT_FALSE(keep_in_taskbar());
  EXPECT_EQ(app.window.calls, Calls{"hide"});

  app.window.calls.clear();
  app.window.minimized = false;
  expect_null_reply(call("set_keep_in_taskbar", R"({"enabled":false})"));
  EXPECT_TRUE(app.window.calls.empty());

  Answer bad = call("set_keep_in_taskbar", R"({"enabled":"true"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `enabled` for command `set_keep_in_taskbar`: invalid type: string \"true\", "
                       "expected a boolean");
  EXPECT_FALSE(keep_in_taskbar());
}

TEST_F(WindowShellTest, KeyboardCaptureSwitchWritesItsLinesAndTellsTheHook) {
  std::vector<bool> heard;
  set_keyboard_capture_listener([&](bool on) { heard.push_back(on); });
  ::testing::internal::CaptureStderr();
  expect_null_reply(call("enable_keyboard_capture"));
  EXPECT_TRUE(is_keyboard_capture_enabled());
  expect_null_reply(call("disable_keyboard_capture"));
  EXPECT_FALSE(is_keyboard_capture_enabled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keyboard-capture] enabled\n[keyboard-capture] disabled\n");
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST_F(WindowShellTest, PageStartTurnsCaptureOff) {
  ::testing::internal::CaptureStderr();
  reset_page_switches();  // nothing to reset: silent
  store_keyboard_capture(true);
  reset_page_switches();
  EXPECT_FALSE(is_keyboard_capture_enabled());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keyboard-capture] disabled: the page was loaded again\n");
}

TEST(RendererRestartsTest, LoadsAtOnceThenWaitsLongerWhileItKeepsDyingAndForgetsAfterAQuietSpell) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  RendererRestarts restarts;
  const auto t0 = RendererRestarts::Clock::time_point{} + std::chrono::hours(1);
  struct Step { seconds at; milliseconds delay; };
  const Step steps[] = {
      {seconds(0), milliseconds(500)},    // first crash: at once
      {seconds(1), milliseconds(1000)},   // crashes again on load: back off
      {seconds(3), milliseconds(2000)},
      {seconds(6), milliseconds(4000)},
      {seconds(11), milliseconds(8000)},
      {seconds(20), milliseconds(16000)},
      {seconds(37), milliseconds(30000)},  // capped
      {seconds(68), milliseconds(30000)},
      {seconds(68 + 120), milliseconds(500)},  // two quiet minutes: a fresh start
  };
  for (const Step& s : steps) {
    EXPECT_EQ(restarts.next_delay(t0 + s.at), s.delay) << "at " << s.at.count() << " s";
  }
}

TEST_F(WindowShellTest, BadgeIsDrawnOnWindowAndTrayAndZeroRestoresExactly) {
  base->icon = checker_icon();
  app.window.visible = true;
  expect_null_reply(call("set_badge_count", R"({"count":5})"));
  EXPECT_EQ(app.window.icon, render_badge(checker_icon(), 5).rgba);
  EXPECT_NE(app.window.icon, checker_icon().rgba);
  EXPECT_EQ(app.window.calls, (Calls{"icon", "title:(5) Nu-Vok"}));
  EXPECT_EQ(app.tray_icon.icon, app.window.icon);
  EXPECT_EQ(app.tray_icon.calls, (Calls{"icon", "tooltip:(5) Nu-Vok"}));

  // A second badge starts again from the plain icon.
  expect_null_reply(call("set_badge_count", R"({"count":150})"));
  EXPECT_EQ(app.window.icon, render_badge(checker_icon(), 150).rgba);
  EXPECT_EQ(app.tray_icon.calls.back(), "tooltip:(150) Nu-Vok");

  app.window.calls.clear();
  expect_null_reply(call("set_badge_count", R"({"count":0})"));
  EXPECT_EQ(app.window.icon, checker_icon().rgba);
  EXPECT_EQ(app.tray_icon.icon, checker_icon().rgba);
  EXPECT_EQ(app.window.calls, (Calls{"icon", "title:Nu-Vok"}));
  EXPECT_EQ(app.tray_icon.calls.back(), "tooltip:Nu-Vok");
}

// While another device controls this screen the tray names it beside the badge's
// count and offers "End remote session", which the page hears as an event.
TEST_F(WindowShellTest, TrayNamesTheControllerAndItsItemEndsTheSession) {
  base->icon = checker_icon();
  expect_null_reply(call("set_badge_count", R"({"count":3})"));
  app.tray_icon.calls.clear();
  ::testing::internal::CaptureStderr();
  expect_null_reply(call("set_remote_controller", R"({"name":"Alpha Desk"})"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tray] tooltip: (3) Nu-Vok — controlled by Alpha Desk\n");
  EXPECT_EQ(app.tray_icon.calls, (Calls{"tooltip:(3) Nu-Vok — controlled by Alpha Desk", "end_remote:shown"}));
  expect_null_reply(call("set_badge_count", R"({"count":0})"));
  EXPECT_EQ(app.tray_icon.calls.back(), "tooltip:Nu-Vok — controlled by Alpha Desk");

  on_tray_menu_event(app, "end-remote-session");
  ASSERT_EQ(app.events_.emitted.size(), 1u);
  EXPECT_EQ(app.events_.emitted[0].first, "tray:end-remote-session");
  EXPECT_TRUE(app.events_.emitted[0].second.is_null());
  EXPECT_EQ(app.exit_code, -1);

  app.tray_icon.calls.clear();
  expect_null_reply(call("set_remote_controller", R"({"name":null})"));
  EXPECT_EQ(app.tray_icon.calls, (Calls{"tooltip:Nu-Vok", "end_remote:hidden"}));

  // A page loaded again runs no session: the tray forgets the controller.
  expect_null_reply(call("set_remote_controller", R"({"name":"Alpha Desk"})"));
  app.tray_icon.calls.clear();
  for (auto& hook : ext.on_page_started) hook(app);
  EXPECT_EQ(app.tray_icon.calls, (Calls{"tooltip:Nu-Vok", "end_remote:hidden"}));
  // Nothing to forget: no line in the log.
  ::testing::internal::CaptureStderr();
  for (auto& hook : ext.on_page_started) hook(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(call("set_remote_controller", R"({"name":5})").ok);
}

TEST_F(WindowShellTest, BadgeBringsAHiddenWindowToTheTaskbarOnlyWhenKept) {
  base->icon = checker_icon();
  app.window.visible = false;
  expect_null_reply(call("set_badge_count", R"({"count":2})"));
  EXPECT_EQ(app.window.calls,
            (Calls{"icon", "title:(2) Nu-Vok", "show_minimized_inactive", "icon", "title:(2) Nu-Vok"}));

  app.window.calls.clear();
  expect_null_reply(call("set_badge_count", R"({"count":0})"));  // clearing never shows it
  EXPECT_EQ(app.window.calls, (Calls{"icon", "title:Nu-Vok"}));

  store_keep_in_taskbar(false);
  app.window.calls.clear();
  expect_null_reply(call("set_badge_count", R"({"count":2})"));
  EXPECT_EQ(app.window.calls, (Calls{"icon", "title:(2) Nu-Vok"}));

  store_keep_in_taskbar(true);
  app.window.calls.clear();
  app.window.fail_queries = true;  // unknown visibility: left alone
  expect_null_reply(call("set_badge_count", R"({"count":2})"));
  EXPECT_EQ(app.window.calls, (Calls{"icon", "title:(2) Nu-Vok"}));
}

TEST_F(WindowShellTest, BadgeFallsBackToTheConfiguredIconOrDoesNothing) {
  app.window.visible = true;
  expect_null_reply(call("set_badge_count", R"({"count":1})"));
  EXPECT_TRUE(app.window.calls.empty());
  EXPECT_TRUE(app.tray_icon.calls.empty());

  set_default_window_icon(checker_icon());
  app.has_tray = false;
  expect_null_reply(call("set_badge_count", R"({"count":1})"));
  EXPECT_EQ(app.window.icon, render_badge(checker_icon(), 1).rgba);
  ASSERT_TRUE(base->icon.has_value());
  EXPECT_EQ(base->icon->rgba, checker_icon().rgba);
}

TEST_F(WindowShellTest, BadgeCountMustBeAnUnsigned32BitInteger) {
  base->icon = checker_icon();
  for (const char* bad : {"-1", "1.5", "4294967296", "\"3\"", "null"}) {
    Answer a = call("set_badge_count", std::string(R"({"count":)") + bad + "}");
    EXPECT_FALSE(a.ok) << bad;
    EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `count` for command `set_badge_count`: ", 0), 0u)
        << a.value;
  }
  EXPECT_TRUE(app.window.calls.empty());
  Answer missing = call("set_badge_count");
  EXPECT_EQ(missing.value, "invalid args `count` for command `set_badge_count`: command set_badge_count missing "
                           "required key count");
}

TEST_F(WindowShellTest, CloseHidesAndFocusUnminimizesThenTellsThePage) {
  EXPECT_TRUE(on_main_window_event(app, app.window, MainWindowEvent::CloseRequested));
  EXPECT_EQ(app.window.calls, Calls{"hide"});

  app.window.calls.clear();
  app.window.minimized = true;
  EXPECT_FALSE(on_main_window_event(app, app.window, MainWindowEvent::FocusGained));
  app.window.minimized = false;
  on_main_window_event(app, app.window, MainWindowEvent::FocusGained);
  on_main_window_event(app, app.window, MainWindowEvent::FocusLost);
  EXPECT_EQ(app.window.calls, Calls{"unminimize"});
  ASSERT_EQ(app.events_.emitted.size(), 2u);
  for (auto& [name, payload] : app.events_.emitted) {
    EXPECT_EQ(name, "window:focused");
    EXPECT_TRUE(payload.is_null());
  }

  // A failed question still tells the page.
  app.window.fail_queries = true;
  on_main_window_event(app, app.window, MainWindowEvent::FocusGained);
  EXPECT_EQ(app.events_.emitted.size(), 3u);
}

TEST_F(WindowShellTest, EventsOfOtherWindowsAreIgnored) {
  struct Other : testing::RecordingWindow {
    std::string label() const override { return "other"; }
  } other;
  EXPECT_FALSE(on_main_window_event(app, other, MainWindowEvent::CloseRequested));
  on_main_window_event(app, other, MainWindowEvent::FocusGained);
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(app.events_.emitted.empty());
}

TEST_F(WindowShellTest, TrayLeftClickAndOpenRestoreTheWindowQuitExitsZero) {
  for (TrayIconEvent e : {TrayIconEvent::RightClick, TrayIconEvent::DoubleClick, TrayIconEvent::MiddleClick})
    on_tray_icon_event(app, e);
  on_tray_menu_event(app, "other");
  EXPECT_TRUE(app.window.calls.empty());
  EXPECT_EQ(app.exit_code, -1);

  app.window.fail_ops = true;
  on_tray_icon_event(app, TrayIconEvent::LeftClick);
  EXPECT_EQ(app.window.calls, (Calls{"show", "unminimize", "set_focus"}));
  app.window.calls.clear();
  on_tray_menu_event(app, "open");
  EXPECT_EQ(app.window.calls, (Calls{"show", "unminimize", "set_focus"}));

  on_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_code, 0);

  app.has_window = false;  // no window: nothing to do, no fault
  on_tray_icon_event(app, TrayIconEvent::LeftClick);
}

class FakeShortcuts : public ShortcutService {
 public:
  Status register_shortcut(const std::string&) override { return {}; }
  Status unregister_all() override { return {}; }
  void set_handler(std::function<void(const std::string&, ShortcutState)> h) override { handler = std::move(h); }
  std::function<void(const std::string&, ShortcutState)> handler;
};

TEST_F(WindowShellTest, ScreenshotShortcutEmitsOnPressOnly) {
  FakeShortcuts shortcuts;
  connect_screenshot_shortcut(app, &shortcuts);
  ASSERT_TRUE(shortcuts.handler);
  shortcuts.handler("Ctrl+Shift+S", ShortcutState::Pressed);
  shortcuts.handler("Ctrl+Shift+S", ShortcutState::Released);
  shortcuts.handler("Alt+X", ShortcutState::Pressed);
  ASSERT_EQ(app.events_.emitted.size(), 2u);
  for (auto& [name, payload] : app.events_.emitted) {
    EXPECT_EQ(name, "screenshot-hotkey");
    EXPECT_TRUE(payload.is_null());
  }
  connect_screenshot_shortcut(app, nullptr);  // no service: nothing happens
}

class SetupTest : public WindowShellTest {
 protected:
  SetupServices recording_services(Status hook = {}, Status tray = {}) {
    SetupServices s;
    s.disable_webview_context_menu = [this] { steps.push_back("context_menu_off"); };
    s.start_keyboard_hook = [this, hook] {
      steps.push_back("keyboard_hook");
      return hook;
    };
    s.create_tray = [this, tray] {
      steps.push_back("tray");
      return tray;
    };
    return s;
  }
  Calls steps;
  std::vector<std::string> sent;
  SendHandler send_handler = [this](AppHandle&, int64_t id, const std::vector<std::string>& sources) {
    sent.push_back(std::to_string(id) + ":" + sources.at(0));
  };
};

TEST_F(SetupTest, RunsItsStepsInOrderAndStartsTheSendLast) {
  set_default_window_icon(checker_icon());
  SetupRequest request{SendRequest{7, {"/tmp/a"}}, false};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app, send_handler, recording_services(), request).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keyboard-hook] started successfully\n");
  EXPECT_EQ(steps, (Calls{"context_menu_off", "keyboard_hook", "tray"}));
  EXPECT_EQ(app.window.calls, (Calls{"keep_taskbar", "show", "set_focus"}));
  ASSERT_TRUE(base->icon.has_value());
  EXPECT_EQ(base->icon->rgba, checker_icon().rgba);
  EXPECT_TRUE(sent.empty());  // a task, not run inline
  ASSERT_EQ(app.runner.tasks.size(), 1u);
  app.runner.run_at(0);
  EXPECT_EQ(sent, Calls{"7:/tmp/a"});
}

TEST_F(SetupTest, HiddenStartLeavesTheWindowAloneAndAHookFailureIsOnlyReported) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app, send_handler, recording_services(make_error("no X11 display")), {std::nullopt, true})
                  .ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[keyboard-hook] failed to start: no X11 display\n");
  EXPECT_EQ(steps, (Calls{"context_menu_off", "keyboard_hook", "tray"}));
  EXPECT_TRUE(app.window.calls.empty());
  EXPECT_TRUE(app.runner.tasks.empty());
}

TEST_F(SetupTest, ATrayFailureEndsSetup) {
  ::testing::internal::CaptureStderr();
  Status s = setup_app(app, send_handler, recording_services({}, make_error("tray refused")),
                       {SendRequest{1, {"/x"}}, false});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "tray refused");
  EXPECT_TRUE(app.window.calls.empty());
  EXPECT_TRUE(app.runner.tasks.empty());
}

TEST_F(SetupTest, MissingWindowSkipsItsSteps) {
  app.has_window = false;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app, send_handler, recording_services(), {std::nullopt, false}).ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(steps, (Calls{"keyboard_hook", "tray"}));
}

}  // namespace
}  // namespace nuvok
