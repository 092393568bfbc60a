#include "sync_files/qt_desktop_services.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QMetaObject>
#include <QThread>
#include <future>
#include <memory>

namespace nuvok {
namespace {

std::optional<std::string> run_dialog() {
  QString chosen = QFileDialog::getExistingDirectory(nullptr, QString(), QString(), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace

std::optional<std::string> QtFolderPicker::pick_folder() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return std::nullopt;
  if (QThread::currentThread() == app->thread()) return run_dialog();
  // If the application goes away before the dialog runs, the dropped promise
  // ends the wait instead of blocking the worker for good.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = promise->get_future();
  QMetaObject::invokeMethod(app, [promise] { promise->set_value(run_dialog()); }, Qt::QueuedConnection);
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

bool show_items_over_dbus(const std::string& file_uri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QString::fromStdString(file_uri)} << QString();
  QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace nuvok
