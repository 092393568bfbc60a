#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <future>

#include "sync_files/qt_desktop_adapters.h"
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

}  // namespace
}  // namespace nuvok

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORMTHEME", "");
  // Listing the tests at build time happens without a display.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
