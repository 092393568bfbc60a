// What command bodies may ask of the running application, as plain interfaces.
// The Qt adapters in src/main implement them; tests use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace nuvok {

using json = nlohmann::json;
class StateRegistry;

// Application-wide events to the page. Thread-safe; delivered only to the
// listeners registered when the event reaches the page (nothing is queued).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_event(std::string_view event, const json& payload) = 0;
};

// Operations on one top-level window. Safe to call from any thread: adapters
// run them on the main thread.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  // Keeps the window above all others while on; win_show uses it to come to the front.
  virtual Status set_always_on_top(bool on) { return make_error("always-on-top is not available"); }
  virtual Status set_title(const std::string& title) = 0;
  // rgba: width*height*4 bytes, rows top to bottom.
  virtual Status set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_focused() const = 0;
  // Shows a window minimized without activating it.
  virtual Status show_minimized_inactive() = 0;
};

// The tray icon, where the shell has one.
class TrayOps {
 public:
  virtual ~TrayOps() = default;
  virtual Status set_icon(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  // The menu's "End remote session", shown only while another device controls this screen.
  virtual Status show_end_remote_item(bool shown) = 0;
};

// Work off the main thread: `spawn` for ordinary tasks, `spawn_blocking` for
// work that may block for long (captures, name resolution).
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> task) = 0;
};

// Per-user folders of the application (XDG places on Linux).
struct AppPaths {
  std::filesystem::path data_dir;     // settings and small files ("menu-targets.json", "device.key")
  std::filesystem::path profile_dir;  // the webview's persistent profile
  std::filesystem::path cache_dir;    // downloads and caches
  std::filesystem::path runtime_dir;  // sockets and locks, 0700
  // Where the webview keeps its profile and cache, its engine's first choice of place included.
  std::vector<std::filesystem::path> webview_dirs;

  // Every folder the program keeps for itself.
  std::vector<std::filesystem::path> own_folders() const {
    std::vector<std::filesystem::path> all{data_dir, profile_dir, cache_dir, runtime_dir};
    all.insert(all.end(), webview_dirs.begin(), webview_dirs.end());
    return all;
  }
};

// The running application as command bodies see it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual EventSink& events() = 0;
  virtual TaskRunner& tasks() = 0;
  virtual StateRegistry& states() = 0;
  virtual const AppPaths& paths() const = 0;
  // The window labelled "main", or null when it does not exist (yet).
  virtual WindowOps* main_window() = 0;
  virtual TrayOps* tray() = 0;
  // Ends the event loop with this exit code; callable from any thread.
  virtual void exit(int code) = 0;
  // The program's own executable path.
  virtual std::filesystem::path executable_path() const = 0;
};

}  // namespace nuvok
