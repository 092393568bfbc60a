#include "main/shell_switches.h"

#include <atomic>
#include <mutex>

namespace nuvok {
namespace {

std::atomic<bool> g_keep_in_taskbar{true};
std::atomic<bool> g_keyboard_capture{false};
std::mutex g_listener_mu;
std::function<void(bool)> g_listener;

}  // namespace

bool keep_in_taskbar() { return g_keep_in_taskbar.load(); }
void store_keep_in_taskbar(bool on) { g_keep_in_taskbar.store(on); }

bool is_keyboard_capture_enabled() { return g_keyboard_capture.load(); }

void store_keyboard_capture(bool on) {
  g_keyboard_capture.store(on);
  std::function<void(bool)> listener;
  {
    std::lock_guard lock(g_listener_mu);
    listener = g_listener;
  }
  if (listener) listener(on);
}

void set_keyboard_capture_listener(std::function<void(bool)> listener) {
  std::lock_guard lock(g_listener_mu);
  g_listener = std::move(listener);
}

}  // namespace nuvok
