// Keyboard capture on X11: while capture is on and the window is focused, the
// window holds the keyboard grab, so Alt and Super reach the page instead of
// the window manager's or the desktop's shortcuts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "common/result.h"

namespace nuvok {

class KeyboardCaptureHook : public QObject {
  Q_OBJECT
 public:
  explicit KeyboardCaptureHook(QWidget* window, QObject* parent = nullptr);
  ~KeyboardCaptureHook() override;

  // Starts following the capture switch and the window's focus. Fails without X11.
  Status start();
  bool grabbed() const { return grabbed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QPointer<QWidget> window_;
  QTimer retry_;  // another client may hold the keyboard for a moment (a menu, a WM switcher)
  bool started_ = false;
  bool grabbed_ = false;
};

}  // namespace nuvok
