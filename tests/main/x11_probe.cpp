#include "x11_probe.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace nuvok::testing {
namespace {
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
}

X11Probe::X11Probe() {
  c_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c_)) {
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

X11Probe::~X11Probe() {
  if (c_) xcb_disconnect(c_);
}

xcb_atom_t X11Probe::atom(const std::string& name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<uint32_t> X11Probe::cardinals(xcb_window_t w, const std::string& property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), type, 0, 1 << 20), nullptr), &std::free);
  if (!r || r->format != 32) return {};
  auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

std::string X11Probe::utf8(xcb_window_t w, const std::string& property) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), atom("UTF8_STRING"), 0, 4096), nullptr),
      &std::free);
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

int X11Probe::wm_state(xcb_window_t w) {
  auto v = cardinals(w, "WM_STATE", atom("WM_STATE"));
  return v.empty() ? -1 : static_cast<int>(v[0]);
}

bool X11Probe::has_net_wm_state(xcb_window_t w, const std::string& state) {
  auto v = cardinals(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
  return std::find(v.begin(), v.end(), atom(state)) != v.end();
}

xcb_window_t X11Probe::active_window() {
  auto v = cardinals(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return v.empty() ? 0 : v[0];
}

bool X11Probe::viewable(xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr), &std::free);
  return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

uint8_t X11Probe::try_grab_keyboard() {
  Reply<xcb_grab_keyboard_reply_t> r(
      xcb_grab_keyboard_reply(c_,
                              xcb_grab_keyboard(c_, 1, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC),
                              nullptr),
      &std::free);
  if (!r) return 0xFF;
  if (r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
  xcb_flush(c_);
  return r->status;
}

}  // namespace nuvok::testing
