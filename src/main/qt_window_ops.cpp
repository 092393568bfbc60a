#include "main/qt_window_ops.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "main/main_thread.h"
#include "main/x11_window.h"

namespace nuvok {

template <class F>
Status QtWindowOps::act(F&& f) {
  return on_main_thread([&]() -> Status {
    if (!window_) return make_error("window not found");
    f(*window_);
    return {};
  });
}

template <class F>
Result<bool> QtWindowOps::query(F&& f) const {
  return on_main_thread([&]() -> Result<bool> {
    if (!window_) return make_error("window not found");
    return f(*window_);
  });
}

Status QtWindowOps::show() {
  return act([](QWidget& w) {
    if (w.isMinimized()) {
      w.setVisible(true);
    } else {
      w.show();
    }
  });
}

Status QtWindowOps::hide() {
  return act([](QWidget& w) { w.hide(); });
}

Status QtWindowOps::minimize() {
  return act([](QWidget& w) { w.setWindowState(w.windowState() | Qt::WindowMinimized); });
}

Status QtWindowOps::unminimize() {
  return act([](QWidget& w) {
    if (w.windowState() & Qt::WindowMinimized) w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
  });
}

Status QtWindowOps::maximize() {
  return act([](QWidget& w) { w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); });
}

Status QtWindowOps::unmaximize() {
  return act([](QWidget& w) { w.setWindowState(w.windowState() & ~Qt::WindowMaximized); });
}

Status QtWindowOps::set_focus() {
  return act([](QWidget& w) {
    w.raise();
    w.activateWindow();
  });
}

Status QtWindowOps::set_skip_taskbar(bool skip) {
  return on_main_thread([&]() -> Status {
    if (!window_) return make_error("window not found");
    return x11::set_net_wm_state(*window_, "_NET_WM_STATE_SKIP_TASKBAR", skip);
  });
}

Status QtWindowOps::set_always_on_top(bool on) {
  return on_main_thread([&]() -> Status {
    if (!window_) return make_error("window not found");
    return x11::set_net_wm_state(*window_, "_NET_WM_STATE_ABOVE", on);
  });
}

Status QtWindowOps::set_title(const std::string& title) {
  return act([&](QWidget& w) { w.setWindowTitle(QString::fromStdString(title)); });
}

Status QtWindowOps::set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  if (rgba.size() != std::size_t(width) * height * 4) return make_error("icon size does not match its pixels");
  return act([&](QWidget& w) {
    QImage image(rgba.data(), int(width), int(height), int(width * 4), QImage::Format_RGBA8888);
    w.setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
  });
}

Result<bool> QtWindowOps::is_visible() const {
  return query([](QWidget& w) { return w.isVisible(); });
}

Result<bool> QtWindowOps::is_minimized() const {
  return query([](QWidget& w) { return w.isMinimized(); });
}

Result<bool> QtWindowOps::is_maximized() const {
  return query([](QWidget& w) { return w.isMaximized(); });
}

Result<bool> QtWindowOps::is_focused() const {
  return query([](QWidget& w) { return w.isActiveWindow(); });
}

Status QtWindowOps::show_minimized_inactive() {
  (void)set_skip_taskbar(false);
  if (!x11::available()) {
    // Without a native window: the generic window operations.
    (void)minimize();
    (void)show();
    return minimize();
  }
  return act([](QWidget& w) {
    // Mapped iconic (WM_HINTS initial state) with a zero user time, so the
    // window manager neither deiconifies nor activates it.
    const bool had = w.testAttribute(Qt::WA_ShowWithoutActivating);
    w.setAttribute(Qt::WA_ShowWithoutActivating, true);
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    w.setVisible(true);
    w.setAttribute(Qt::WA_ShowWithoutActivating, had);
  });
}

}  // namespace nuvok
