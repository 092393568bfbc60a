// Round trips through the real clipboard of an X display.
#include "desktop/qt_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <future>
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
  // The GUI thread does not serve events while this test body blocks it.
  QtClipboardBackend backend(std::chrono::milliseconds(30));
  auto result = std::async(std::launch::async, [&] {
    return clipboard_read_text(backend, [](std::chrono::milliseconds) {});
  }).get();
  ASSERT_TRUE(std::holds_alternative<ClipboardError>(result));
  EXPECT_EQ(std::get<ClipboardError>(result).kind, ClipboardError::Kind::HeldByOtherParty);
  // The abandoned request never runs later.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace nuvok
