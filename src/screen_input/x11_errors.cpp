#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <optional>

#undef Status

#include "screen_input/x11_errors.h"

namespace nuvok {
namespace {

std::mutex g_mu;
std::map<Display*, std::optional<std::string>>* g_tracked = new std::map<Display*, std::optional<std::string>>;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* e) {
  {
    std::lock_guard lock(g_mu);
    auto it = g_tracked->find(display);
    if (it != g_tracked->end()) {
      if (!it->second) {
        char text[256] = {0};
        XGetErrorText(display, e->error_code, text, sizeof text);
        it->second = std::string(text) + " (X error " + std::to_string(int(e->error_code)) + ", request " +
                     std::to_string(int(e->request_code)) + "." + std::to_string(int(e->minor_code)) + ")";
      }
      return 0;
    }
  }
  return g_previous ? g_previous(display, e) : 0;
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    g_previous = XSetErrorHandler(on_x_error);
  });
}

}  // namespace

Result<Display*> open_tracked_display() {
  install_handler();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    const char* name = XDisplayName(nullptr);
    return make_error(std::string("cannot open X display \"") + (name ? name : "") + "\"");
  }
  std::lock_guard lock(g_mu);
  (*g_tracked)[d] = std::nullopt;
  return d;
}

void close_tracked_display(Display* display) {
  if (!display) return;
  XSync(display, False);
  {
    std::lock_guard lock(g_mu);
    g_tracked->erase(display);
  }
  XCloseDisplay(display);
}

Status x11_sync_check(Display* display, const char* what) {
  XSync(display, False);
  std::lock_guard lock(g_mu);
  auto it = g_tracked->find(display);
  if (it == g_tracked->end() || !it->second) return {};
  std::string text = std::string(what) + " failed: " + *it->second;
  it->second.reset();
  return make_error(text);
}

void x11_clear_errors(Display* display) {
  XSync(display, False);
  std::lock_guard lock(g_mu);
  auto it = g_tracked->find(display);
  if (it != g_tracked->end()) it->second.reset();
}

}  // namespace nuvok
