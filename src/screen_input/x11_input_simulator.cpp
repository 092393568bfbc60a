#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#undef Status

#include "screen_input/x11_input_simulator.h"
#include "screen_input/x11_errors.h"

namespace nuvok {
namespace {

struct VkRow {
  uint16_t vk;
  unsigned long keysym;
};

constexpr VkRow kVirtualKeys[] = {
    {vk::Back, XK_BackSpace},   {vk::Tab, XK_Tab},         {vk::Return, XK_Return},     {vk::Shift, XK_Shift_L},
    {vk::Control, XK_Control_L}, {vk::Menu, XK_Alt_L},     {vk::Pause, XK_Pause},       {vk::Capital, XK_Caps_Lock},
    {vk::Escape, XK_Escape},    {vk::Space, XK_space},     {vk::Prior, XK_Prior},       {vk::Next, XK_Next},
    {vk::End, XK_End},          {vk::Home, XK_Home},       {vk::Left, XK_Left},         {vk::Up, XK_Up},
    {vk::Right, XK_Right},      {vk::Down, XK_Down},       {vk::Snapshot, XK_Print},    {vk::Insert, XK_Insert},
    {vk::Delete, XK_Delete},    {vk::LWin, XK_Super_L},    {vk::Apps, XK_Menu},         {vk::NumLock, XK_Num_Lock},
    {vk::Scroll, XK_Scroll_Lock},
};

unsigned x_button(MouseButton b) {
  switch (b) {
    case MouseButton::Middle: return 2;
    case MouseButton::Right: return 3;
    default: return 1;
  }
}

}  // namespace

unsigned long keysym_for(const InputKey& key) {
  if (key.kind == InputKey::Kind::Named) {
    if (key.virtual_key >= vk::F1 && key.virtual_key <= vk::F24) return XK_F1 + (key.virtual_key - vk::F1);
    for (const VkRow& r : kVirtualKeys)
      if (r.vk == key.virtual_key) return r.keysym;
    return 0;
  }
  const char32_t c = key.character;
  if (c == 0) return 0;
  if (c >= 0x20 && c <= 0x7e) return c;  // Latin-1 keysyms are the characters
  switch (c) {
    case '\t': return XK_Tab;
    case '\r':
    case '\n': return XK_Return;
    case 0x08: return XK_BackSpace;
    case 0x1b: return XK_Escape;
    case 0x7f: return XK_Delete;
    default: break;
  }
  if (c < 0x20) return 0;
  if (c >= 0xa0 && c <= 0xff) return c;
  return 0x01000000UL | c;  // Unicode keysym
}

Result<std::unique_ptr<InputSimulator>> X11InputSimulator::create() {
  Result<Display*> opened = open_tracked_display();
  if (!opened) return make_error(opened.error());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(opened.value(), &event_base, &error_base, &major, &minor)) {
    close_tracked_display(opened.value());
    return make_error("the X server offers no XTEST extension");
  }
  return std::unique_ptr<InputSimulator>(new X11InputSimulator(opened.value()));
}

X11InputSimulator::~X11InputSimulator() {
  release_held();
  // Put spare keycodes back to no symbol.
  for (const auto& [code, sym] : spare_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, int(code), 2, none, 1);
  }
  close_tracked_display(display_);
}

Status X11InputSimulator::move_to(int32_t x, int32_t y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  return x11_sync_check(display_, "moving the pointer");
}

Status X11InputSimulator::button(MouseButton b, ButtonAction action) {
  const unsigned n = x_button(b);
  if (action != ButtonAction::Release) {
    XTestFakeButtonEvent(display_, n, True, CurrentTime);
    held_buttons_.insert(n);
  }
  if (action != ButtonAction::Press) {
    XTestFakeButtonEvent(display_, n, False, CurrentTime);
    held_buttons_.erase(n);
  }
  return x11_sync_check(display_, "pressing a mouse button");
}

Status X11InputSimulator::wheel(WheelAxis axis, int32_t notches) {
  // Buttons 4/5 scroll up/down, 6/7 left/right.
  unsigned b;
  if (axis == WheelAxis::Vertical) b = notches > 0 ? 5 : 4;
  else b = notches > 0 ? 7 : 6;
  const int64_t count = notches < 0 ? -int64_t(notches) : int64_t(notches);
  for (int64_t i = 0; i < count; ++i) {
    XTestFakeButtonEvent(display_, b, True, CurrentTime);
    XTestFakeButtonEvent(display_, b, False, CurrentTime);
  }
  return x11_sync_check(display_, "scrolling");
}

Result<unsigned> X11InputSimulator::remap_spare(unsigned long keysym) {
  for (const auto& [code, sym] : spare_) {
    if (sym == keysym) return code;
  }
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  if (spare_order_.empty()) {
    // Find keycodes that carry no symbol at all.
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(min_code), max_code - min_code + 1, &per);
    if (!map) return make_error("the keyboard mapping could not be read");
    for (int code = max_code; code >= min_code && spare_order_.size() < 8; --code) {
      bool empty = true;
      for (int k = 0; k < per && empty; ++k) empty = map[(code - min_code) * per + k] == NoSymbol;
      if (empty) spare_order_.push_back(unsigned(code));
    }
    XFree(map);
    if (spare_order_.empty()) return make_error("no free keycode to type this key with");
  }
  // The least recently used spare that is not held down.
  auto it = std::find_if(spare_order_.begin(), spare_order_.end(), [&](unsigned code) {
    return std::none_of(held_keys_.begin(), held_keys_.end(), [&](const auto& h) { return h.second == code; });
  });
  if (it == spare_order_.end()) return make_error("no free keycode to type this key with");
  const unsigned code = *it;
  spare_order_.erase(it);
  spare_order_.push_back(code);
  KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
  XChangeKeyboardMapping(display_, int(code), 2, syms, 1);
  if (Status s = x11_sync_check(display_, "mapping a key"); !s) return make_error(s.error());
  spare_[code] = keysym;
  return code;
}

Result<unsigned> X11InputSimulator::keycode_for(unsigned long keysym) {
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, KeyCode(min_code), max_code - min_code + 1, &per);
  if (!map) return make_error("the keyboard mapping could not be read");
  unsigned found = 0;
  // Only the unshifted symbol of a key: a shifted one would need Shift held.
  for (int code = min_code; code <= max_code && !found; ++code) {
    if (spare_.count(unsigned(code))) continue;
    if (map[(code - min_code) * per] == KeySym(keysym)) found = unsigned(code);
  }
  XFree(map);
  if (found) return found;
  return remap_spare(keysym);
}

Status X11InputSimulator::key(const InputKey& key, bool press) {
  const unsigned long sym = keysym_for(key);
  if (sym == 0) return {};
  unsigned code = 0;
  if (!press) {
    auto held = held_keys_.find(sym);
    if (held != held_keys_.end()) {
      code = held->second;
      held_keys_.erase(held);
    }
  }
  if (code == 0) {
    Result<unsigned> found = keycode_for(sym);
    if (!found) return make_error(found.error());
    code = found.value();
  }
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  if (press) held_keys_[sym] = code;
  return x11_sync_check(display_, press ? "pressing a key" : "releasing a key");
}

void X11InputSimulator::release_held() {
  for (const auto& [sym, code] : held_keys_) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  for (unsigned b : held_buttons_) XTestFakeButtonEvent(display_, b, False, CurrentTime);
  held_keys_.clear();
  held_buttons_.clear();
  x11_clear_errors(display_);
}

}  // namespace nuvok
