#include "main/qt_app_handle.h"

#include <QCoreApplication>

#include "main/main_thread.h"
#include "main/page_bridge.h"

namespace nuvok {

void QtEventSink::emit_event(std::string_view event, const json& payload) {
  std::string name(event);
  post_to_main_thread([this, name = std::move(name), payload] {
    if (bridge_) bridge_->emit_event(name, payload);
  });
}

void QtEventSink::set_bridge(PageBridge* bridge) { bridge_ = bridge; }

void QtAppHandle::exit(int code) {
  post_to_main_thread([code] { QCoreApplication::exit(code); });
}

std::filesystem::path QtAppHandle::executable_path() const {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(QCoreApplication::applicationFilePath().toStdString()) : p;
}

}  // namespace nuvok
