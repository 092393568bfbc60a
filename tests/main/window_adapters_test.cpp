// The Qt window, tray and keyboard adapters against a real X server and window
// manager: states are read back from the server as another client sees them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "fake_app.h"
#include "main/file_drop_forwarder.h"
#include "main/keyboard_capture_hook.h"
#include "main/main_window_events.h"
#include "main/qt_tray.h"
#include "main/qt_window_ops.h"
#include "main/shell_switches.h"
#include "main/window_commands.h"
#include "x11_probe.h"
#include "x11_session.h"

namespace nuvok {
namespace {

using testing::X11Probe;

// Waits for the X server and the window manager to catch up, with a bound.
bool wait_for(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class QtFakeApp : public testing::FakeApp {
 public:
  WindowOps* main_window() override { return ops; }
  TrayOps* tray() override { return tray_ops; }
  WindowOps* ops = nullptr;
  TrayOps* tray_ops = nullptr;
};

BaseIcon blue_icon() {
  BaseIcon icon;
  icon.width = icon.height = 32;
  for (int i = 0; i < 32 * 32; ++i) icon.rgba.insert(icon.rgba.end(), {10, 20, 200, 255});
  return icon;
}

// The 32x32 image inside _NET_WM_ICON (width, height, then ARGB pixels, per size).
std::vector<uint32_t> icon_32(const std::vector<uint32_t>& prop) {
  for (std::size_t i = 0; i + 2 <= prop.size();) {
    uint32_t w = prop[i], h = prop[i + 1];
    if (w == 32 && h == 32 && i + 2 + 1024 <= prop.size())
      return std::vector<uint32_t>(prop.begin() + long(i) + 2, prop.begin() + long(i) + 2 + 1024);
    i += 2 + std::size_t(w) * h;
  }
  return {};
}

class WindowAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe.ok());
    store_keep_in_taskbar(true);
    store_keyboard_capture(false);
    window = std::make_unique<QWidget>();
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setWindowTitle("Nu-Vok");
    window->resize(400, 300);
    window->move(100, 100);
    ops = std::make_unique<QtWindowOps>(window.get(), "main");
    new MainWindowEvents(window.get(), app, *ops);
    tray = std::make_unique<QtTray>(app, QIcon());
    app.ops = ops.get();
    app.tray_ops = tray.get();
    wid = static_cast<xcb_window_t>(window->winId());
  }
  void TearDown() override {
    tray.reset();
    window.reset();
    store_keyboard_capture(false);
    store_keep_in_taskbar(true);
  }

  std::size_t focused_events() {
    std::size_t n = 0;
    for (auto& [name, payload] : app.events_.emitted) n += name == "window:focused";
    return n;
  }
  void click_tray() { emit tray->icon()->activated(QSystemTrayIcon::Trigger); }
  std::vector<QString> visible_items() {
    std::vector<QString> texts;
    for (QAction* a : tray->menu()->actions())
      if (a->isVisible()) texts.push_back(a->text());
    return texts;
  }
  bool main_active() { return probe.active_window() == wid && window->isActiveWindow(); }
  // A busy window manager may take the focus request before it manages the
  // freshly mapped window and drop it; a user would click again.
  bool becomes_active() {
    int tries = 0;
    return wait_for([&] {
      if (main_active()) return true;
      if (++tries % 50 == 0 && probe.viewable(wid)) (void)ops->set_focus();
      return false;
    });
  }

  // Another application's window takes the focus.
  std::unique_ptr<QWidget> focus_other() {
    auto other = std::make_unique<QWidget>();
    other->setWindowTitle("other");
    other->resize(200, 100);
    other->move(700, 400);
    other->show();
    xcb_window_t id = static_cast<xcb_window_t>(other->winId());
    QWidget* raw = other.get();
    EXPECT_TRUE(wait_for([&] { return probe.viewable(id); }));
    raw->activateWindow();
    EXPECT_TRUE(wait_for([&] { return probe.active_window() == id && raw->isActiveWindow(); }));
    return other;
  }

  X11Probe probe;
  QtFakeApp app;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<QtWindowOps> ops;
  std::unique_ptr<QtTray> tray;
  xcb_window_t wid = 0;
};

TEST_F(WindowAdapterTest, HiddenUntilTheTrayShowsAndFocusesIt) {
  wait_for([] { return false; }, 200);
  EXPECT_FALSE(probe.viewable(wid));
  EXPECT_EQ(tray->icon()->toolTip(), "Nu-Vok");
  EXPECT_EQ(visible_items(), (std::vector<QString>{"Open Nu-Vok", "Quit"}));

  click_tray();
  ASSERT_TRUE(becomes_active());
  EXPECT_EQ(probe.wm_state(wid), 1);
  EXPECT_TRUE(wait_for([&] { return focused_events() == 1; }));

  // A right click only opens the menu.
  window->hide();
  ASSERT_TRUE(wait_for([&] { return !probe.viewable(wid); }));
  emit tray->icon()->activated(QSystemTrayIcon::Context);
  wait_for([] { return false; }, 200);
  EXPECT_FALSE(probe.viewable(wid));

  tray->menu()->actions().back()->trigger();
  EXPECT_EQ(app.exit_code, 0);
}

// While another device controls this screen the tray names it and offers to end
// the session; a name that looks like markup is shown as it is written.
TEST_F(WindowAdapterTest, TrayNamesTheControllerAsPlainTextAndOffersEndingTheSession) {
  const std::string name = "<b>Alpha</b> & <i>Desk</i>";
  ASSERT_TRUE(tray->set_tooltip("Nu-Vok — controlled by " + name).ok());
  EXPECT_EQ(QTextDocumentFragment::fromHtml(tray->icon()->toolTip()).toPlainText().toStdString(),
            "Nu-Vok — controlled by " + name);
  ASSERT_TRUE(tray->show_end_remote_item(true).ok());
  EXPECT_EQ(visible_items(), (std::vector<QString>{"End remote session", "Open Nu-Vok", "Quit"}));
  tray->menu()->actions().front()->trigger();
  ASSERT_EQ(app.events_.emitted.size(), 1u);
  EXPECT_EQ(app.events_.emitted[0].first, "tray:end-remote-session");
  EXPECT_EQ(app.exit_code, -1);

  ASSERT_TRUE(tray->show_end_remote_item(false).ok());
  ASSERT_TRUE(tray->set_tooltip("Nu-Vok").ok());
  EXPECT_EQ(visible_items(), (std::vector<QString>{"Open Nu-Vok", "Quit"}));
  EXPECT_EQ(tray->icon()->toolTip(), "Nu-Vok");
}

TEST_F(WindowAdapterTest, CloseRequestOnlyHides) {
  click_tray();
  ASSERT_TRUE(becomes_active());
  // The close event a window manager's close request becomes.
  EXPECT_FALSE(window->close());
  ASSERT_TRUE(wait_for([&] { return !probe.viewable(wid); }));
  EXPECT_TRUE(window->isHidden());
  click_tray();  // and it comes back
  EXPECT_TRUE(wait_for([&] { return probe.viewable(wid); }));
}

TEST_F(WindowAdapterTest, OneFocusedEventPerActivation) {
  click_tray();
  ASSERT_TRUE(becomes_active());
  auto other = focus_other();
  click_tray();
  ASSERT_TRUE(becomes_active());
  wait_for([] { return false; }, 200);
  EXPECT_EQ(focused_events(), 2u);

}

TEST_F(WindowAdapterTest, ToggleMaximizeTwiceReturnsToTheFirstState) {
  click_tray();
  ASSERT_TRUE(becomes_active());
  const QRect before = window->geometry();
  toggle_maximize(*ops);
  ASSERT_TRUE(wait_for([&] {
    return probe.has_net_wm_state(wid, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           probe.has_net_wm_state(wid, "_NET_WM_STATE_MAXIMIZED_HORZ") && window->isMaximized() &&
           window->width() > before.width();
  }));
  toggle_maximize(*ops);
  ASSERT_TRUE(wait_for([&] {
    return !probe.has_net_wm_state(wid, "_NET_WM_STATE_MAXIMIZED_VERT") && !window->isMaximized() &&
           window->geometry() == before;
  }));
}

TEST_F(WindowAdapterTest, BadgeOnAHiddenWindowMapsItIconicAndNotActive) {
  auto other = focus_other();
  auto base = std::make_shared<BaseIconState>();
  base->icon = blue_icon();
  // Skip-taskbar set while hidden must not survive the badge.
  ASSERT_TRUE(ops->set_skip_taskbar(true).ok());
  EXPECT_TRUE(probe.has_net_wm_state(wid, "_NET_WM_STATE_SKIP_TASKBAR"));

  apply_badge_count(app, *ops, *base, 3);
  ASSERT_TRUE(wait_for([&] { return probe.wm_state(wid) == 3; }));
  wait_for([] { return false; }, 200);
  EXPECT_NE(probe.active_window(), wid);
  EXPECT_FALSE(window->isActiveWindow());
  EXPECT_FALSE(probe.has_net_wm_state(wid, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(probe.utf8(wid, "_NET_WM_NAME"), "(3) Nu-Vok");
  EXPECT_EQ(tray->icon()->toolTip(), "(3) Nu-Vok");
  std::vector<uint32_t> icon = icon_32(probe.cardinals(wid, "_NET_WM_ICON", XCB_ATOM_CARDINAL));
  ASSERT_EQ(icon.size(), 1024u);
  EXPECT_EQ(icon[0], 0xFF0A14C8u);            // the plain icon's blue
  EXPECT_EQ(icon[21 * 32 + 18], 0xFFEF4444u);  // inside the red disc
  EXPECT_EQ(icon[18 * 32 + 19], 0xFFFFFFFFu);  // top row of the "3"

  apply_badge_count(app, *ops, *base, 0);
  ASSERT_TRUE(wait_for([&] { return probe.utf8(wid, "_NET_WM_NAME") == "Nu-Vok"; }));
  icon = icon_32(probe.cardinals(wid, "_NET_WM_ICON", XCB_ATOM_CARDINAL));
  ASSERT_EQ(icon.size(), 1024u);
  EXPECT_TRUE(std::all_of(icon.begin(), icon.end(), [](uint32_t p) { return p == 0xFF0A14C8u; }));
  EXPECT_EQ(tray->icon()->toolTip(), "Nu-Vok");

  // Asked of a mapped window, skip-taskbar goes through the window manager.
  ASSERT_TRUE(ops->set_skip_taskbar(true).ok());
  EXPECT_TRUE(wait_for([&] { return probe.has_net_wm_state(wid, "_NET_WM_STATE_SKIP_TASKBAR"); }));
  ASSERT_TRUE(ops->set_skip_taskbar(false).ok());
  EXPECT_TRUE(wait_for([&] { return !probe.has_net_wm_state(wid, "_NET_WM_STATE_SKIP_TASKBAR"); }));
}

TEST_F(WindowAdapterTest, BadgeLeavesAHiddenWindowHiddenWhenNotKeptInTaskbar) {
  store_keep_in_taskbar(false);
  auto base = std::make_shared<BaseIconState>();
  base->icon = blue_icon();
  apply_badge_count(app, *ops, *base, 3);
  wait_for([] { return false; }, 300);
  EXPECT_FALSE(probe.viewable(wid));
  EXPECT_NE(probe.wm_state(wid), 3);
}

TEST_F(WindowAdapterTest, KeyboardIsHeldOnlyWhileCaptureIsOnAndTheWindowFocused) {
  KeyboardCaptureHook hook(window.get());
  ASSERT_TRUE(hook.start().ok());
  click_tray();
  ASSERT_TRUE(becomes_active());
  EXPECT_EQ(probe.try_grab_keyboard(), XCB_GRAB_STATUS_SUCCESS);

  store_keyboard_capture(true);
  EXPECT_TRUE(wait_for([&] { return probe.try_grab_keyboard() == XCB_GRAB_STATUS_ALREADY_GRABBED; }));

  auto other = focus_other();  // focus lost: released
  EXPECT_TRUE(wait_for([&] { return probe.try_grab_keyboard() == XCB_GRAB_STATUS_SUCCESS; }));
  other->hide();
  click_tray();
  ASSERT_TRUE(becomes_active());
  EXPECT_TRUE(wait_for([&] { return probe.try_grab_keyboard() == XCB_GRAB_STATUS_ALREADY_GRABBED; }));

  store_keyboard_capture(false);
  EXPECT_TRUE(wait_for([&] { return probe.try_grab_keyboard() == XCB_GRAB_STATUS_SUCCESS; }));
}

TEST_F(WindowAdapterTest, FileDragsBecomeHostEventsAndOtherDragsPassThrough) {
  auto* child = new QWidget(window.get());
  child->setGeometry(10, 20, 200, 100);
  child->setAcceptDrops(true);
  FileDropForwarder forwarder(window.get(), app.events());
  const double ratio = window->devicePixelRatioF();

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.invalid/x"),
                 QUrl::fromLocalFile("/tmp/dir")});
  QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(QPoint(7, 8), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child, &move);
  QDropEvent drop(QPointF(9, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  QDragEnterEvent again(QPoint(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child, &again);
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(child, &leave);

  auto pos = [&](int x, int y) {
    return json{{"x", std::lround((10 + x) * ratio)}, {"y", std::lround((20 + y) * ratio)}};
  };
  const json paths = {"/tmp/a b.txt", "/tmp/dir"};
  std::vector<json> seen;
  for (auto& [name, payload] : app.events_.emitted) {
    EXPECT_EQ(name, "nuvok://drag-drop");
    seen.push_back(payload);
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], (json{{"type", "enter"}, {"paths", paths}, {"position", pos(5, 6)}}));
  EXPECT_EQ(seen[1], (json{{"type", "over"}, {"position", pos(7, 8)}}));
  EXPECT_EQ(seen[2], (json{{"type", "drop"}, {"paths", paths}, {"position", pos(9, 10)}}));
  EXPECT_EQ(seen[4], (json{{"type", "leave"}}));

  // Text, or links without a local file, are the page's own business.
  app.events_.emitted.clear();
  QMimeData text;
  text.setText("hello");
  text.setUrls({QUrl("https://example.invalid/")});
  QDragEnterEvent other(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(child, &other);
  EXPECT_TRUE(app.events_.emitted.empty());
}

}  // namespace
}  // namespace nuvok

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  nuvok::testing::X11Session session;
  if (!session.ok()) {
    std::fprintf(stderr, "no test display: %s\n", session.error().c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
