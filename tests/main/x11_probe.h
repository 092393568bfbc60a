// Reads window properties back from the X server, as another client sees them.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nuvok::testing {

class X11Probe {
 public:
  X11Probe();
  ~X11Probe();
  bool ok() const { return c_ != nullptr; }

  xcb_atom_t atom(const std::string& name);
  std::vector<uint32_t> cardinals(xcb_window_t w, const std::string& property, xcb_atom_t type);
  std::string utf8(xcb_window_t w, const std::string& property);
  // ICCCM WM_STATE: 0 withdrawn, 1 normal, 3 iconic; -1 when absent.
  int wm_state(xcb_window_t w);
  bool has_net_wm_state(xcb_window_t w, const std::string& state);
  xcb_window_t active_window();
  bool viewable(xcb_window_t w);
  // Tries to take the keyboard as this client would; releases it again at once.
  uint8_t try_grab_keyboard();

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace nuvok::testing
