// The object the page reaches over the web channel: command calls in, replies
// and application-wide events out.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "common/command.h"

class QWebEnginePage;

namespace nuvok {

class Dispatcher;

class PageBridge : public QObject {
  Q_OBJECT
 public:
  PageBridge(const Dispatcher& dispatcher, AppHandle& app, WindowOps* window, QWebEnginePage* page,
             QObject* parent = nullptr);

  // Called from the page. `bytes` marks a raw-bytes payload; `args` comes as the
  // channel parsed it, so large arguments (file chunks) are not parsed twice.
  Q_INVOKABLE void invoke(double id, const QString& command, bool bytes, const QJsonValue& args);

  // The title bar: a press-and-drag on its drag region moves the window, a
  // double click maximizes or restores it.
  Q_INVOKABLE void startWindowMove();
  Q_INVOKABLE void toggleWindowMaximize();
  // A new document of the page has connected.
  Q_INVOKABLE void pageStarted();
  // What runs when a new document of the app connects (defaults to the shell's own reset).
  void set_page_started_handler(std::function<void()> handler) { page_started_ = std::move(handler); }

  // Main thread only.
  void emit_event(const std::string& name, const json& payload);

 signals:
  void replied(double id, bool ok, const QString& json);
  void eventEmitted(const QString& name, const QString& json);

 private:
  const Dispatcher& dispatcher_;
  AppHandle& app_;
  WindowOps* window_;
  bool from_app_page() const;

  // After a large reply (a folder's listing) the freed copies go back to the
  // system a moment later, once for the whole burst.
  void return_memory_soon();

  QWebEnginePage* page_;
  std::function<void()> page_started_;
  QTimer memory_timer_;
};

}  // namespace nuvok
