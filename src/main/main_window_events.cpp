#include "main/main_window_events.h"

#include <QCloseEvent>

#include "main/window_events.h"

namespace nuvok {

MainWindowEvents::MainWindowEvents(QWidget* window, AppHandle& app, WindowOps& ops)
    : QObject(window), window_(window), app_(app), ops_(ops) {
  window->installEventFilter(this);
}

bool MainWindowEvents::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::Close) {
    if (on_main_window_event(app_, ops_, MainWindowEvent::CloseRequested)) {
      event->ignore();
      return true;
    }
  } else if (event->type() == QEvent::ActivationChange && window_->isActiveWindow() != active_) {
    active_ = window_->isActiveWindow();
    on_main_window_event(app_, ops_, active_ ? MainWindowEvent::FocusGained : MainWindowEvent::FocusLost);
  }
  return false;
}

}  // namespace nuvok
