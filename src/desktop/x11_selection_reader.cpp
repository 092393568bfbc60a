#include "desktop/x11_selection_reader.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace nuvok {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

struct Atoms {
  xcb_atom_t clipboard, utf8_string, incr, property;
};

std::optional<Atoms> intern_atoms(xcb_connection_t* c) {
  const char* names[] = {"CLIPBOARD", "UTF8_STRING", "INCR", "NUVOK_CLIPBOARD_READ"};
  xcb_intern_atom_cookie_t cookies[4];
  for (int i = 0; i < 4; ++i) cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  xcb_atom_t atoms[4];
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    atoms[i] = reply ? reply->atom : XCB_ATOM_NONE;
    ok = ok && atoms[i] != XCB_ATOM_NONE;
  }
  if (!ok) return std::nullopt;
  return Atoms{atoms[0], atoms[1], atoms[2], atoms[3]};
}

// The next event that `match` accepts, or null at the deadline or when the
// connection broke. Other events are dropped.
template <class Match>
XcbPtr<xcb_generic_event_t> next_event(xcb_connection_t* c, Clock::time_point deadline, Match match) {
  for (;;) {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
      XcbPtr<xcb_generic_event_t> event(raw);
      if (match(event.get())) return event;
    }
    if (xcb_connection_has_error(c)) return nullptr;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return nullptr;
  }
}

// Reads the whole property and deletes it (which, during an incremental
// transfer, asks the owner for the next piece).
XcbPtr<xcb_get_property_reply_t> take_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  return XcbPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
      c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
}

void append_value(const xcb_get_property_reply_t& reply, std::string& out) {
  if (reply.format != 8) return;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(&reply));
  out.append(bytes, static_cast<std::size_t>(xcb_get_property_value_length(&reply)));
}

std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (unsigned char ch : latin1) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

enum class Conversion { Converted, Refused, NoAnswer };

// One request to the owner to put the selection as `target` on our window.
Conversion convert(xcb_connection_t* c, xcb_window_t window, const Atoms& atoms, xcb_atom_t target,
                   Clock::time_point deadline, std::string& out) {
  xcb_delete_property(c, window, atoms.property);
  xcb_convert_selection(c, window, atoms.clipboard, target, atoms.property, XCB_CURRENT_TIME);
  xcb_flush(c);
  auto notified = next_event(c, deadline, [&](xcb_generic_event_t* e) {
    if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
    return n->requestor == window && n->selection == atoms.clipboard;
  });
  if (!notified) return Conversion::NoAnswer;
  if (reinterpret_cast<xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
    return Conversion::Refused;
  // An owner may also refuse by naming the property but never setting it.
  auto reply = take_property(c, window, atoms.property);
  if (!reply || reply->type == XCB_ATOM_NONE) return Conversion::Refused;
  if (reply->type != atoms.incr) {
    append_value(*reply, out);
    return Conversion::Converted;
  }
  // Incremental: each new value of the property is the next piece; an empty one ends it.
  for (;;) {
    auto changed = next_event(c, deadline, [&](xcb_generic_event_t* e) {
      if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
      return p->window == window && p->atom == atoms.property && p->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!changed) return Conversion::NoAnswer;
    auto piece = take_property(c, window, atoms.property);
    if (!piece) return Conversion::Refused;
    if (xcb_get_property_value_length(piece.get()) == 0) return Conversion::Converted;
    append_value(*piece, out);
  }
}

}  // namespace

SelectionText read_clipboard_selection(std::chrono::milliseconds bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screen_number));
  xcb_connection_t* c = connection.get();
  if (xcb_connection_has_error(c)) return {SelectionText::Status::NoDisplay, {}};
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem > 1; ++i) xcb_screen_next(&screens);
  const std::optional<Atoms> atoms = intern_atoms(c);
  if (!atoms || !screens.data) return {SelectionText::Status::NoDisplay, {}};

  XcbPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms->clipboard), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return {SelectionText::Status::NoText, {}};

  // An invisible window to receive the text; property changes mark incremental pieces.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);

  std::string text;
  switch (convert(c, window, *atoms, atoms->utf8_string, deadline, text)) {
    case Conversion::Converted: return {SelectionText::Status::Text, std::move(text)};
    case Conversion::NoAnswer: return {SelectionText::Status::NoAnswer, {}};
    case Conversion::Refused: break;
  }
  text.clear();
  switch (convert(c, window, *atoms, XCB_ATOM_STRING, deadline, text)) {
    case Conversion::Converted: return {SelectionText::Status::Text, latin1_to_utf8(text)};
    case Conversion::NoAnswer: return {SelectionText::Status::NoAnswer, {}};
    case Conversion::Refused: break;
  }
  return {SelectionText::Status::NoText, {}};
}

}  // namespace nuvok
