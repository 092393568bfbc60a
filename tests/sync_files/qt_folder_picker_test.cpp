#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QFileDialog>
#include <QTimer>
#include <future>

#include "sync_files/qt_desktop_services.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

// Answers the first folder dialog that appears, from the main thread.
void answer_dialog_when_shown(const QString& folder, bool accept) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      if (accept) {
        dialog->setDirectory(folder);
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        QMetaObject::invokeMethod(dialog, "reject");
      }
      return;
    }
  });
  timer->start(20);
}

// Runs pick_folder on a worker while the main thread keeps its event loop going.
std::optional<std::string> pick_from_worker() {
  QtFolderPicker picker;
  auto result = std::async(std::launch::async, [&] { return picker.pick_folder(); });
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return result.get();
}

TEST(QtFolderPicker, ShowsTheDialogOnTheMainThreadAndRepliesTheChoice) {
  testing::TempDir d;
  std::filesystem::create_directories(d / "chosen");
  const QString chosen = QString::fromStdString((d / "chosen").string());
  answer_dialog_when_shown(chosen, true);
  EXPECT_EQ(pick_from_worker(), (d / "chosen").string());
  answer_dialog_when_shown(chosen, false);
  EXPECT_EQ(pick_from_worker(), std::nullopt);
}

// A stand-in file manager on a private session bus that records ShowItems calls.
class FakeFileManager : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowItems") return false;
    shown = message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
  QStringList shown;
};

template <class F>
auto run_on_worker(F f) {
  auto result = std::async(std::launch::async, f);
  while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return result.get();
}

TEST(ShowItemsOverDbus, AsksTheFileManagerAndReportsWhenNoneAnswers) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  EXPECT_FALSE(run_on_worker([] { return show_items_over_dbus("file:///tmp/a.txt"); }));
  FakeFileManager manager;
  ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  EXPECT_TRUE(run_on_worker([] { return show_items_over_dbus("file:///tmp/My%20Sync/a.txt"); }));
  EXPECT_EQ(manager.shown, QStringList{"file:///tmp/My%20Sync/a.txt"});
  bus.unregisterService("org.freedesktop.FileManager1");
  bus.unregisterObject("/org/freedesktop/FileManager1");
}

}  // namespace
}  // namespace nuvok

// A private session bus for the process, so no desktop service is reached.
struct PrivateBus {
  QProcess daemon;
  PrivateBus() {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForReadyRead(5000)) return;
    QByteArray address = daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  }
  ~PrivateBus() {
    daemon.kill();
    daemon.waitForFinished(2000);
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORMTHEME", "");
  // Listing the tests at build time happens without a display.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  ::testing::InitGoogleTest(&argc, argv);
  PrivateBus bus;
  return RUN_ALL_TESTS();
}
