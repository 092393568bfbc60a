#include "main/keyboard_capture_hook.h"

#include <QEvent>
#include <QThread>
#include <QWindow>

#include "main/shell_switches.h"
#include "main/x11_window.h"

namespace nuvok {

KeyboardCaptureHook::KeyboardCaptureHook(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
  retry_.setInterval(250);
  connect(&retry_, &QTimer::timeout, this, &KeyboardCaptureHook::refresh);
}

KeyboardCaptureHook::~KeyboardCaptureHook() {
  if (!started_) return;
  set_keyboard_capture_listener(nullptr);
  if (grabbed_ && window_ && window_->windowHandle()) window_->windowHandle()->setKeyboardGrabEnabled(false);
}

Status KeyboardCaptureHook::start() {
  if (!x11::available()) return make_error("keyboard capture needs an X11 display");
  if (!window_) return make_error("window not found");
  started_ = true;
  window_->installEventFilter(this);
  QPointer<KeyboardCaptureHook> self(this);
  set_keyboard_capture_listener([self](bool) {
    QObject* target = self.data();
    if (!target) return;
    if (QThread::currentThread() == target->thread()) {
      self->refresh();
    } else {
      QMetaObject::invokeMethod(target, [self] { if (self) self->refresh(); }, Qt::QueuedConnection);
    }
  });
  refresh();
  return {};
}

bool KeyboardCaptureHook::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ActivationChange:
    case QEvent::Hide:
    case QEvent::Show:
    case QEvent::WindowStateChange:
      // After the widget has handled the change, so isActiveWindow() is current.
      QMetaObject::invokeMethod(this, &KeyboardCaptureHook::refresh, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void KeyboardCaptureHook::refresh() {
  QWindow* handle = window_ ? window_->windowHandle() : nullptr;
  const bool want = is_keyboard_capture_enabled() && handle && window_->isVisible() && !window_->isMinimized() &&
                    window_->isActiveWindow();
  if (want) {
    // Grabbing again is harmless and mends a grab that a popup of Qt's released.
    grabbed_ = handle->setKeyboardGrabEnabled(true);
  } else if (handle && started_) {
    // Released whatever the last answer was: a grab that seemed to fail may
    // still have been won, and a release of no grab does nothing.
    handle->setKeyboardGrabEnabled(false);
    x11::flush();  // the release has no reply that would send it on its way
    grabbed_ = false;
  }
  if (want && !grabbed_) {
    if (!retry_.isActive()) retry_.start();
  } else {
    retry_.stop();
  }
}

}  // namespace nuvok
