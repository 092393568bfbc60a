#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#undef Status

#include "screen_input/x11_recorder.h"
#include "common/os_error.h"
#include "screen_input/texts.h"
#include "screen_input/x11_capture.h"
#include "screen_input/x11_errors.h"

namespace nuvok {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the descriptors until `until` (or forever), to the microsecond.
void wait_fds(pollfd* fds, nfds_t n, std::optional<Clock::time_point> until) {
  if (!until) {
    ::ppoll(fds, n, nullptr, nullptr);
    return;
  }
  auto left = *until - Clock::now();
  if (left < Clock::duration::zero()) left = Clock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  ::ppoll(fds, n, &ts, nullptr);
}

bool intersects(const XRectangle& r, const MonitorInfo& m) {
  const long ax0 = r.x, ay0 = r.y, ax1 = ax0 + r.width, ay1 = ay0 + r.height;
  const long bx0 = m.x, by0 = m.y, bx1 = bx0 + long(m.width), by1 = by0 + long(m.height);
  return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1;
}

bool same_rect(const MonitorInfo& a, const MonitorInfo& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

Result<RecorderParts> X11Recorder::create(const MonitorInfo& monitor) {
  Result<Display*> opened = open_tracked_display();
  if (!opened) return make_error(opened.error());
  Display* d = opened.value();
  int damage_base = 0, damage_error = 0, fixes_base = 0, fixes_error = 0, rr_base = 0, rr_error = 0;
  if (!XDamageQueryExtension(d, &damage_base, &damage_error) || !XFixesQueryExtension(d, &fixes_base, &fixes_error)) {
    close_tracked_display(d);
    return make_error("the X server offers no DAMAGE or XFIXES extension");
  }
  int major = 0, minor = 0;
  XDamageQueryVersion(d, &major, &minor);
  XFixesQueryVersion(d, &major, &minor);
  if (!XRRQueryExtension(d, &rr_base, &rr_error)) rr_base = -1;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    std::string text = last_os_error_text();
    close_tracked_display(d);
    return make_error(text);
  }
  auto [sender, receiver] = FrameChannel::create();
  std::unique_ptr<X11Recorder> rec(new X11Recorder(d, monitor, std::move(sender), wake));
  rec->damage_event_base_ = damage_base;
  rec->randr_event_base_ = rr_base;
  RecorderParts parts;
  parts.recorder = std::move(rec);
  parts.frames = std::move(receiver);
  return parts;
}

X11Recorder::X11Recorder(Display* display, MonitorInfo monitor, std::unique_ptr<FrameChannel::Sender> sender,
                         int wake_fd)
    : display_(display), monitor_(std::move(monitor)), sender_(std::move(sender)), wake_fd_(wake_fd) {}

X11Recorder::~X11Recorder() {
  (void)stop();
  sender_->close();
  close_tracked_display(display_);
  ::close(wake_fd_);
}

Status X11Recorder::start() {
  if (thread_.joinable() || stopping_) return make_error("the screen recorder was already started");
  try {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), screen_texts::kRecorderThreadName);
      run();
    });
  } catch (const std::system_error& e) {
    return make_error(os_error_text(e.code()));
  }
  return {};
}

Status X11Recorder::stop() {
  stopping_ = true;
  const uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  sender_->interrupt();
  if (thread_.joinable()) thread_.join();
  return {};
}

void X11Recorder::run() {
  Display* d = display_;
  const Window root = DefaultRootWindow(d);
  const Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
  const XserverRegion parts = XFixesCreateRegion(d, nullptr, 0);
  if (randr_event_base_ >= 0)
    XRRSelectInput(d, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  XSync(d, False);
  X11Grabber grabber(d);

  bool dirty = true;  // the first frame goes out at once
  Clock::time_point last_delivery = Clock::now() - std::chrono::seconds(1);
  Clock::duration capture_cost = std::chrono::milliseconds(5);

  while (!stopping_) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == damage_event_base_ + XDamageNotify) {
        XDamageSubtract(d, damage, None, parts);
        int count = 0;
        XRectangle bounds;
        XRectangle* rects = XFixesFetchRegionAndBounds(d, parts, &count, &bounds);
        if (rects) {
          for (int i = 0; i < count && !dirty; ++i) dirty = intersects(rects[i], monitor_);
          XFree(rects);
        }
      } else if (randr_event_base_ >= 0 && (ev.type == randr_event_base_ + RRScreenChangeNotify ||
                                             ev.type == randr_event_base_ + RRNotify)) {
        // Screen size, CRTC or output changes may move or resize the monitor.
        XRRUpdateConfiguration(&ev);
        if (auto monitors = x11_monitors(d); monitors.ok()) {
          if (const MonitorInfo* m = pick_stream_monitor(monitors.value()); m && !same_rect(*m, monitor_)) {
            monitor_ = *m;
          }
        }
        dirty = true;
      }
    }
    if (stopping_) break;

    std::optional<Clock::time_point> wake_at;
    if (dirty) {
      const Clock::time_point due = last_delivery + kDeliverySpacing;
      const Clock::time_point now = Clock::now();
      if (now + capture_cost >= due) {
        dirty = false;
        const Clock::time_point began = Clock::now();
        Result<CapturedFrame> frame = grabber.grab(monitor_.x, monitor_.y, monitor_.width, monitor_.height);
        // Start the next capture early enough to be ready on time, with a margin.
        const auto took = Clock::now() - began;
        capture_cost = std::min<Clock::duration>(took + took / 4 + std::chrono::milliseconds(1), std::chrono::milliseconds(25));
        if (!frame) {
          x11_clear_errors(d);  // e.g. a monitor that just went away; try again on the next change
          continue;
        }
        // Hold the frame until the encoder is ready to accept it.
        if (Clock::now() < due) {
          pollfd p{wake_fd_, POLLIN, 0};
          wait_fds(&p, 1, due);
          if (stopping_) break;
        }
        if (!sender_->send(std::move(frame.value()))) break;  // the encoder is gone
        last_delivery = Clock::now();
        continue;
      }
      wake_at = due - capture_cost;
    }
    XFlush(d);
    if (XPending(d) > 0) continue;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    wait_fds(fds, 2, wake_at);
  }
  XFixesDestroyRegion(d, parts);
  XDamageDestroy(d, damage);
  XSync(d, False);
}

}  // namespace nuvok
