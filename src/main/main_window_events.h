// Feeds the window's close requests and focus changes to on_main_window_event:
// a close only hides the window, and each focus gain is reported once.
#pragma once

#include <QObject>
#include <QWidget>

#include "common/host_services.h"

namespace nuvok {

class MainWindowEvents : public QObject {
  Q_OBJECT
 public:
  MainWindowEvents(QWidget* window, AppHandle& app, WindowOps& ops);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  AppHandle& app_;
  WindowOps& ops_;
  bool active_ = false;
};

}  // namespace nuvok
