// Window operations on a Qt top-level widget, run on the main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/host_services.h"

namespace nuvok {

class QtWindowOps : public WindowOps {
 public:
  QtWindowOps(QWidget* window, std::string label) : window_(window), label_(std::move(label)) {}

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

 private:
  template <class F>
  Status act(F&& f);
  template <class F>
  Result<bool> query(F&& f) const;

  QPointer<QWidget> window_;
  std::string label_;
};

}  // namespace nuvok
