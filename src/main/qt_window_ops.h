// Window operations on a Qt top-level widget, run on the main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "common/host_services.h"

namespace nuvok {

class QtWindowOps : public WindowOps {
 public:
  QtWindowOps(QWidget* window, std::string label) : window_(window), label_(std::move(label)) {}
  // What keeps the window's page running while the window is hidden (the window holding the web view).
  void set_page_keeper(std::function<void(bool)> keeper) { page_keeper_ = std::move(keeper); }

  std::string label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_focus() override;
  Status set_skip_taskbar(bool skip) override;
  Status set_always_on_top(bool on) override;
  Status set_title(const std::string& title) override;
  Status set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) override;
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_focused() const override;
  Status show_minimized_inactive() override;
  Status keep_page_running(bool on) override;

 private:
  template <class F>
  Status act(F&& f);
  template <class F>
  Result<bool> query(F&& f) const;

  QPointer<QWidget> window_;
  std::string label_;
  std::function<void(bool)> page_keeper_;
};

}  // namespace nuvok
