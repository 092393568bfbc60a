#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#undef Status

#include "screen_input/x11_shortcut_service.h"
#include "common/os_error.h"
#include "screen_input/texts.h"
#include "screen_input/x11_errors.h"

namespace nuvok {
namespace {

unsigned x_modifiers(uint32_t mods) {
  unsigned m = 0;
  if (mods & kModCtrl) m |= ControlMask;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

unsigned find_num_lock_mask(Display* d) {
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return Mod2Mask;
  const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && num_lock; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

}  // namespace

X11ShortcutService::X11ShortcutService(Post post) : post_(std::move(post)) {}

X11ShortcutService::~X11ShortcutService() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    wake_reader();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  if (display_) {
    for (const Grab& g : grabs_) ungrab(g);
    close_tracked_display(display_);
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Our own round trips may have queued events that the reader's poll would not see.
void X11ShortcutService::wake_reader() {
  const uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

void X11ShortcutService::set_handler(std::function<void(const std::string&, ShortcutState)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::make_shared<std::function<void(const std::string&, ShortcutState)>>(std::move(handler));
}

Status X11ShortcutService::ensure_connected() {
  if (display_) return {};
  Result<Display*> opened = open_tracked_display();
  if (!opened) return make_error(opened.error());
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    close_tracked_display(opened.value());
    return make_error(last_os_error_text());
  }
  display_ = opened.value();
  wake_fd_ = wake;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  num_lock_mask_ = find_num_lock_mask(display_);
  XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask | KeyReleaseMask);
  XSync(display_, False);
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), screen_texts::kHotkeyThreadName);
    run();
  });
  return {};
}

void X11ShortcutService::ungrab(const Grab& g) {
  const Window root = DefaultRootWindow(display_);
  for (unsigned lock : {0u, unsigned(LockMask), num_lock_mask_, unsigned(LockMask) | num_lock_mask_})
    XUngrabKey(display_, int(g.keycode), g.modifiers | lock, root);
  x11_clear_errors(display_);
}

Status X11ShortcutService::register_shortcut(const std::string& accelerator) {
  Result<ParsedHotkey> parsed = parse_hotkey(accelerator);
  if (!parsed) return make_error(parsed.error());
  std::lock_guard lock(mu_);
  if (Status s = ensure_connected(); !s) return s;
  const KeyCode code = XKeysymToKeycode(display_, KeySym(parsed->keysym));
  if (code == 0) return make_error("Couldn't register shortcut \"" + accelerator + "\": its key is not on this keyboard");
  Grab g{accelerator, code, x_modifiers(parsed->modifiers), false};
  for (const Grab& existing : grabs_) {
    if (existing.keycode == g.keycode && existing.modifiers == g.modifiers) return {};  // already in force
  }
  x11_clear_errors(display_);
  const Window root = DefaultRootWindow(display_);
  for (unsigned lock_mods : {0u, unsigned(LockMask), num_lock_mask_, unsigned(LockMask) | num_lock_mask_})
    XGrabKey(display_, code, g.modifiers | lock_mods, root, False, GrabModeAsync, GrabModeAsync);
  if (Status s = x11_sync_check(display_, "grabbing the key"); !s) {
    ungrab(g);
    return make_error("Couldn't register shortcut \"" + accelerator +
                      "\": another program already uses it (" + s.error() + ")");
  }
  grabs_.push_back(std::move(g));
  wake_reader();
  return {};
}

Status X11ShortcutService::unregister_all() {
  std::lock_guard lock(mu_);
  if (!display_) {
    grabs_.clear();
    return {};
  }
  for (const Grab& g : grabs_) ungrab(g);
  grabs_.clear();
  wake_reader();
  return x11_sync_check(display_, "releasing the shortcut keys");
}

void X11ShortcutService::deliver(const std::string& accelerator, ShortcutState state) {
  auto handler = handler_;
  if (!handler || !*handler) return;
  post_([handler, accelerator, state] { (*handler)(accelerator, state); });
}

void X11ShortcutService::run() {
  const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  for (;;) {
    int fd, wake;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type != KeyPress && ev.type != KeyRelease) continue;
        const XKeyEvent& k = ev.xkey;
        if (ev.type == KeyRelease && XPending(display_) > 0) {
          // Without detectable auto-repeat a repeat is a release and a press
          // with the same time: skip both.
          XEvent next;
          XPeekEvent(display_, &next);
          if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time) {
            XNextEvent(display_, &next);
            continue;
          }
        }
        for (Grab& g : grabs_) {
          if (g.keycode != k.keycode) continue;
          if (ev.type == KeyPress) {
            if ((k.state & relevant) != g.modifiers || g.down) continue;  // a repeat while held
            g.down = true;
            deliver(g.accelerator, ShortcutState::Pressed);
          } else if (g.down) {
            g.down = false;
            deliver(g.accelerator, ShortcutState::Released);
          }
        }
      }
      XFlush(display_);
      fd = ConnectionNumber(display_);
      wake = wake_fd_;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Woken by the X connection or the wake descriptor (a new grab, the stop): no timed wake-ups at rest.
    ::poll(fds, 2, -1);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      (void)!::read(wake, &v, sizeof v);
    }
  }
}

}  // namespace nuvok
