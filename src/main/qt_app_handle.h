// The running application behind the AppHandle interface.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common/host_services.h"
#include "common/state_registry.h"
#include "common/thread_pool.h"

namespace nuvok {

class PageBridge;

class QtEventSink : public EventSink {
 public:
  void emit_event(std::string_view event, const json& payload) override;
  void set_bridge(PageBridge* bridge);  // main thread

 private:
  PageBridge* bridge_ = nullptr;  // main thread only
};

class QtAppHandle : public AppHandle {
 public:
  explicit QtAppHandle(AppPaths paths) : paths_(std::move(paths)) {}

  EventSink& events() override { return events_; }
  TaskRunner& tasks() override { return tasks_; }
  StateRegistry& states() override { return states_; }
  const AppPaths& paths() const override { return paths_; }
  WindowOps* main_window() override { return main_window_; }
  TrayOps* tray() override { return tray_; }
  void exit(int code) override;
  std::filesystem::path executable_path() const override;

  QtEventSink& event_sink() { return events_; }
  void set_main_window(WindowOps* w) { main_window_ = w; }
  void set_tray(TrayOps* t) { tray_ = t; }

 private:
  AppPaths paths_;
  QtEventSink events_;
  PoolTaskRunner tasks_;
  StateRegistry states_;
  WindowOps* main_window_ = nullptr;
  TrayOps* tray_ = nullptr;
};

}  // namespace nuvok
