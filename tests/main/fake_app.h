// Test doubles for the application as command bodies see it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/host_services.h"
#include "common/state_registry.h"

namespace nuvok::testing {

// Runs tasks only when the test says so, in any order it likes.
class ManualTaskRunner : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void run_at(std::size_t i) {
    auto t = std::move(tasks.at(i));
    tasks.erase(tasks.begin() + static_cast<long>(i));
    t();
  }
  std::deque<std::function<void()>> tasks;
};

class RecordingEvents : public EventSink {
 public:
  void emit_event(std::string_view event, const json& payload) override {
    std::lock_guard lock(mu);
    emitted.emplace_back(std::string(event), payload);
  }
  std::mutex mu;
  std::vector<std::pair<std::string, json>> emitted;
};

class RecordingWindow : public WindowOps {
 public:
  std::string label() const override { return "main"; }
  Status show() override { return log("show"); }
  Status hide() override { return log("hide"); }
  Status minimize() override { return log("minimize"); }
  Status unminimize() override { return log("unminimize"); }
  Status maximize() override { return log("maximize"); }
  Status unmaximize() override { return log("unmaximize"); }
  Status set_focus() override { return log("set_focus"); }
  Status set_skip_taskbar(bool skip) override { return log(skip ? "skip_taskbar" : "keep_taskbar"); }
  Status set_always_on_top(bool on) override { return log(on ? "on_top" : "not_on_top"); }
  Status set_title(const std::string& t) override { return log("title:" + t); }
  Status set_icon(const std::vector<uint8_t>& rgba, uint32_t, uint32_t) override {
    icon = rgba;
    return log("icon");
  }
  Result<bool> is_visible() const override { return answer(visible); }
  Result<bool> is_minimized() const override { return answer(minimized); }
  Result<bool> is_maximized() const override { return answer(maximized); }
  Result<bool> is_focused() const override { return answer(focused); }
  Result<bool> answer(bool v) const {
    if (fail_queries) return make_error("window query failed");
    return v;
  }
  Status show_minimized_inactive() override { return log("show_minimized_inactive"); }

  Status log(std::string op) {
    calls.push_back(op);
    if (fail_ops) return make_error("window operation failed");
    return {};
  }
  std::vector<std::string> calls;
  std::vector<uint8_t> icon;  // the last one set
  bool fail_ops = false;
  bool fail_queries = false;
  bool visible = false, minimized = false, maximized = false, focused = false;
};

class RecordingTray : public TrayOps {
 public:
  Status set_icon(const std::vector<uint8_t>& rgba, uint32_t, uint32_t) override {
    icon = rgba;
    calls.push_back("icon");
    return {};
  }
  Status set_tooltip(const std::string& t) override {
    calls.push_back("tooltip:" + t);
    return {};
  }
  Status show_end_remote_item(bool shown) override {
    calls.push_back(shown ? "end_remote:shown" : "end_remote:hidden");
    return {};
  }
  std::vector<std::string> calls;
  std::vector<uint8_t> icon;
};

class FakeApp : public AppHandle {
 public:
  EventSink& events() override { return events_; }
  TaskRunner& tasks() override { return runner; }
  StateRegistry& states() override { return registry; }
  const AppPaths& paths() const override { return app_paths; }
  WindowOps* main_window() override { return has_window ? &window : nullptr; }
  TrayOps* tray() override { return has_tray ? &tray_icon : nullptr; }
  void exit(int code) override { exit_code = code; }
  std::filesystem::path executable_path() const override { return "/usr/bin/nuvok"; }

  RecordingEvents events_;
  ManualTaskRunner runner;
  StateRegistry registry;
  AppPaths app_paths;
  RecordingWindow window;
  RecordingTray tray_icon;
  bool has_window = true;
  bool has_tray = false;
  int exit_code = -1;
};

}  // namespace nuvok::testing
