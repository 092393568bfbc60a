#include "main/x11_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nuvok::x11 {
namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t root_of(xcb_connection_t* c, xcb_window_t window) {
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  if (geo) return geo->root;
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

bool available() { return connection() != nullptr; }

void flush() {
  if (xcb_connection_t* c = connection()) xcb_flush(c);
}

Status set_net_wm_state(QWidget& window, std::string_view state, bool on) {
  xcb_connection_t* c = connection();
  if (!c) return make_error("window states need an X11 display");
  const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t net_wm_state = intern(c, "_NET_WM_STATE");
  const xcb_atom_t atom = intern(c, state);
  if (net_wm_state == XCB_ATOM_NONE || atom == XCB_ATOM_NONE) return make_error("X11 atom unavailable");

  if (window.isVisible()) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = id;
    ev.type = net_wm_state;
    ev.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.data.data32[1] = atom;
    ev.data.data32[2] = 0;
    ev.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, root_of(c, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return {};
  }

  std::vector<xcb_atom_t> atoms;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, id, net_wm_state, XCB_ATOM_ATOM, 0, 1024), nullptr),
      &std::free);
  if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
    auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
  }
  const bool has = std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
  if (has == on) return {};
  if (on) {
    atoms.push_back(atom);
  } else {
    atoms.erase(std::remove(atoms.begin(), atoms.end(), atom), atoms.end());
  }
  if (atoms.empty()) {
    xcb_delete_property(c, id, net_wm_state);
  } else {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, net_wm_state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
  }
  xcb_flush(c);
  return {};
}

}  // namespace nuvok::x11
