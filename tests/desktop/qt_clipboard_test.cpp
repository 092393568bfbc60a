// Round trips through the real clipboard of an X display.
#include "desktop/qt_clipboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "../main/fake_app.h"
#include "desktop/register.h"

namespace nuvok {
namespace {

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "clipboard-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// Runs `work` on a worker thread while the GUI thread serves the clipboard.
template <class F>
auto off_gui_thread(F work) {
  gui();
  auto future = std::async(std::launch::async, [&] {
    auto r = work();
    QMetaObject::invokeMethod(qApp, [] { qApp->quit(); }, Qt::QueuedConnection);
    return r;
  });
  QGuiApplication::exec();
  return future.get();
}

class QtClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    gui();
    register_desktop(ext);
  }
  Result<json> call(const std::string& name, json payload) {
    return off_gui_thread([&]() -> Result<json> {
      CommandCall c{name, Payload::from_json(payload), nullptr, &app};
      try {
        return ext.commands.find(name)->body(c);
      } catch (const std::exception& e) {
        return make_error(e.what());
      }
    });
  }
  testing::FakeApp app;
  ShellExtensions ext;
};

TEST_F(QtClipboard, TextsRoundTripUnchanged) {
  const std::string texts[] = {"", "line one\r\nline two\n", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
                               "\xF0\x9F\x98\x80\xF0\x90\x8D\x88 emoji"};
  for (const std::string& text : texts) {
    auto w = call("write_clipboard", {{"text", text}});
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_TRUE(w->is_null());
    auto r = call("read_clipboard", {{"text", "ignored"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, json(text));
  }
  std::string large;
  while (large.size() < (1u << 20)) large += "line " + std::to_string(large.size()) + " \xC3\xA9\n";
  ASSERT_TRUE(call("write_clipboard", {{"text", large}}).ok());
  auto r = call("read_clipboard", json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r == json(large));
  ASSERT_TRUE(call("write_clipboard", {{"text", std::string("before\0after", 12)}}).ok());
  EXPECT_EQ(*call("read_clipboard", json::object()), json("before"));
}

TEST_F(QtClipboard, ImageOnlyClipboardHasNoText) {
  auto* mime = new QMimeData;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  mime->setImageData(image);
  QGuiApplication::clipboard()->setMimeData(mime);
  EXPECT_EQ(call("read_clipboard", json::object()).error(),
            "The clipboard contents were not available in the requested format or the clipboard is empty.");
  // A write replaces the image with the text alone.
  ASSERT_TRUE(call("write_clipboard", {{"text", "t"}}).ok());
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  EXPECT_FALSE(now->hasImage());
  EXPECT_EQ(now->text(), "t");
}

TEST_F(QtClipboard, ArgumentErrorsLeaveTheClipboardAlone) {
  ASSERT_TRUE(call("write_clipboard", {{"text", "keep"}}).ok());
  const std::string prefix = "invalid args `text` for command `write_clipboard`: ";
  EXPECT_EQ(call("write_clipboard", json::object()).error(), prefix + "command write_clipboard missing required key text");
  EXPECT_EQ(call("write_clipboard", {{"text", nullptr}}).error(), prefix + "invalid type: null, expected a string");
  EXPECT_EQ(call("write_clipboard", {{"text", 5}}).error(), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(*call("read_clipboard", json::object()), json("keep"));
}

TEST_F(QtClipboard, BusyGuiThreadReadsAsHeldByAnotherParty) {
  // This program owns the clipboard, but its GUI thread does not serve events
  // while this test body blocks it.
  QGuiApplication::clipboard()->setText("ours");
  QtClipboardBackend backend(std::chrono::milliseconds(30));
  auto result = std::async(std::launch::async, [&] {
    return clipboard_read_text(backend, [](std::chrono::milliseconds) {});
  }).get();
  ASSERT_TRUE(std::holds_alternative<ClipboardError>(result));
  EXPECT_EQ(std::get<ClipboardError>(result).kind, ClipboardError::Kind::HeldByOtherParty);
  // The abandoned request never runs later.
  QCoreApplication::processEvents();
}

// Another X client that takes the clipboard. Silent, it never answers a request
// for it; given a text, it offers that as Latin-1 STRING only, as old clients do,
// in increments of `piece` bytes when `piece` is not 0.
class ForeignClipboardOwner {
 public:
  explicit ForeignClipboardOwner(std::optional<std::string> latin1 = std::nullopt, std::size_t piece = 0)
      : c_(xcb_connect(nullptr, nullptr)), latin1_(std::move(latin1)), piece_(piece) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t window = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 9, "CLIPBOARD"), nullptr), &std::free);
    if (!atom) return;
    xcb_set_selection_owner(c_, window, atom->atom, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom->atom), nullptr), &std::free);
    owns_ = owner && owner->owner == window;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> incr(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 4, "INCR"), nullptr), &std::free);
    incr_ = incr ? incr->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (owns_ && latin1_) server_ = std::thread([this] { serve(); });
  }
  ~ForeignClipboardOwner() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    xcb_disconnect(c_);
  }
  bool owns() const { return owns_; }

 private:
  void serve() {
    while (!stop_) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST)
          answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
          next_piece(*reinterpret_cast<xcb_property_notify_event_t*>(e));
        std::free(e);
      }
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  void answer(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = XCB_ATOM_NONE;
    if (request.target == XCB_ATOM_STRING && piece_ == 0) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(latin1_->size()), latin1_->data());
      notify.property = request.property;
    } else if (request.target == XCB_ATOM_STRING) {
      // Each deletion of the property by the requestor asks for the next piece.
      const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &mask);
      const uint32_t size = static_cast<uint32_t>(latin1_->size());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1, &size);
      notify.property = request.property;
      sent_ = 0;
    }
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c_);
  }
  void next_piece(const xcb_property_notify_event_t& event) {
    if (event.state != XCB_PROPERTY_DELETE || !sent_) return;
    const std::size_t n = std::min(piece_, latin1_->size() - *sent_);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, event.window, event.atom, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(n), latin1_->data() + *sent_);
    sent_ = n == 0 ? std::nullopt : std::optional<std::size_t>(*sent_ + n);
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  std::optional<std::string> latin1_;
  std::size_t piece_;
  xcb_atom_t incr_ = XCB_ATOM_NONE;
  std::optional<std::size_t> sent_;  // during an incremental transfer
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

TEST_F(QtClipboard, AnOwnerOfferingOnlyLatin1TextIsReadAsUtf8WholeOrInPieces) {
  std::string latin1, utf8;
  for (int i = 0; latin1.size() < 300000; ++i) {
    latin1 += "caf\xE9 \xA3" + std::to_string(i) + "\n";
    utf8 += "caf\xC3\xA9 \xC2\xA3" + std::to_string(i) + "\n";
  }
  for (std::size_t piece : {std::size_t(0), std::size_t(65536)}) {
    SCOPED_TRACE(piece);
    ForeignClipboardOwner owner(latin1, piece);
    ASSERT_TRUE(owner.owns());
    auto r = call("read_clipboard", json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(*r == json(utf8));
  }
}

TEST_F(QtClipboard, AnOwnerThatNeverAnswersNeitherFreezesTheWindowNorHoldsTheReadPastItsBound) {
  ForeignClipboardOwner owner;
  ASSERT_TRUE(owner.owns());
  // The GUI thread's longest pause between timer ticks while the read runs.
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  QTimer tick;
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start();
  const Clock::time_point started = Clock::now();
  const Result<json> read = call("read_clipboard", json::object());
  const Clock::duration took = Clock::now() - started;
  tick.stop();
  EXPECT_EQ(read.error(), "The native clipboard is not accessible due to being held by another party.");
  EXPECT_LT(took, std::chrono::seconds(4)) << "the bound is 2 s";
  EXPECT_LT(longest, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace nuvok
