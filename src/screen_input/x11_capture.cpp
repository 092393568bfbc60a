#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#undef Status

#include "screen_input/x11_capture.h"

#include <cstring>
#include <memory>

#include "screen_input/x11_errors.h"
#include "screen_input/x11_recorder.h"

namespace nuvok {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { close_tracked_display(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Copies an XImage into 4-byte pixels: BGRX as it is when the layout allows,
// else converted pixel by pixel to RGBA.
CapturedFrame frame_from_image(XImage* img, uint32_t width, uint32_t height) {
  CapturedFrame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(std::size_t(width) * height * 4);
  const bool bgrx = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                    img->green_mask == 0xff00 && img->blue_mask == 0xff;
  const std::size_t row = std::size_t(width) * 4;
  if (bgrx) {
    f.format = PixelFormat::Bgrx;
    if (std::size_t(img->bytes_per_line) == row) {
      std::memcpy(f.pixels.data(), img->data, row * height);
    } else {
      for (uint32_t y = 0; y < height; ++y)
        std::memcpy(f.pixels.data() + y * row, img->data + std::size_t(y) * img->bytes_per_line, row);
    }
    return f;
  }
  f.format = PixelFormat::Rgba;
  auto shift_of = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  auto scale = [](unsigned long v, unsigned long mask, int shift) -> uint8_t {
    const unsigned long max = mask >> shift;
    return max ? uint8_t(((v & mask) >> shift) * 255 / max) : 0;
  };
  const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(img, int(x), int(y));
      uint8_t* o = f.pixels.data() + (std::size_t(y) * width + x) * 4;
      o[0] = scale(p, img->red_mask, rs);
      o[1] = scale(p, img->green_mask, gs);
      o[2] = scale(p, img->blue_mask, bs);
      o[3] = 255;
    }
  }
  return f;
}

}  // namespace

Result<std::vector<MonitorInfo>> x11_monitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  std::vector<MonitorInfo> out;
  if (XRRQueryExtension(display, &event_base, &error_base) && XRRQueryVersion(display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (Status s = x11_sync_check(display, "listing the monitors"); !s) {
      if (monitors) XRRFreeMonitors(monitors);
      return make_error(s.error());
    }
    for (int i = 0; i < count; ++i) {
      MonitorInfo m;
      char* name = monitors[i].name ? XGetAtomName(display, monitors[i].name) : nullptr;
      if (name) {
        m.name = name;
        XFree(name);
      }
      m.x = monitors[i].x;
      m.y = monitors[i].y;
      m.width = uint32_t(std::max(0, monitors[i].width));
      m.height = uint32_t(std::max(0, monitors[i].height));
      m.primary = monitors[i].primary != 0;
      if (m.width > 0 && m.height > 0) out.push_back(std::move(m));
    }
    if (monitors) XRRFreeMonitors(monitors);
    return out;
  }
  MonitorInfo whole;
  whole.name = "screen";
  whole.width = uint32_t(DisplayWidth(display, DefaultScreen(display)));
  whole.height = uint32_t(DisplayHeight(display, DefaultScreen(display)));
  whole.primary = true;
  out.push_back(whole);
  return out;
}

struct X11Grabber::Shm {
  XImage* image = nullptr;
  XShmSegmentInfo info{};
};

X11Grabber::X11Grabber(Display* display)
    : display_(display), use_shm_(XShmQueryExtension(display)), shm_(std::make_unique<Shm>()) {}

X11Grabber::~X11Grabber() { release_shm_image(); }

void X11Grabber::release_shm_image() {
  if (!shm_->image) return;
  XShmDetach(display_, &shm_->info);
  XSync(display_, False);
  XDestroyImage(shm_->image);
  shmdt(shm_->info.shmaddr);
  shm_->image = nullptr;
}

Status X11Grabber::ensure_shm_image(uint32_t width, uint32_t height) {
  if (shm_->image && uint32_t(shm_->image->width) == width && uint32_t(shm_->image->height) == height) return {};
  release_shm_image();
  const int screen = DefaultScreen(display_);
  shm_->image = XShmCreateImage(display_, DefaultVisual(display_, screen), unsigned(DefaultDepth(display_, screen)),
                           ZPixmap, nullptr, &shm_->info, width, height);
  if (!shm_->image) return make_error("XShmCreateImage failed");
  shm_->info.shmid = shmget(IPC_PRIVATE, std::size_t(shm_->image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (shm_->info.shmid < 0) {
    XDestroyImage(shm_->image);
    shm_->image = nullptr;
    return make_error("shared memory for the screen image could not be created");
  }
  shm_->info.shmaddr = shm_->image->data = static_cast<char*>(shmat(shm_->info.shmid, nullptr, 0));
  shm_->info.readOnly = False;
  XShmAttach(display_, &shm_->info);
  Status attached = x11_sync_check(display_, "attaching shared memory");
  shmctl(shm_->info.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  if (!attached) {
    XDestroyImage(shm_->image);
    shmdt(shm_->info.shmaddr);
    shm_->image = nullptr;
    return attached;
  }
  return {};
}

Result<CapturedFrame> X11Grabber::grab(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return CapturedFrame{width, height, {}, PixelFormat::Bgrx};
  const Window root = DefaultRootWindow(display_);
  if (use_shm_) {
    if (Status s = ensure_shm_image(width, height); s) {
      XShmGetImage(display_, root, shm_->image, x, y, AllPlanes);
      if (Status g = x11_sync_check(display_, "capturing the screen"); !g) return make_error(g.error());
      return frame_from_image(shm_->image, width, height);
    }
    use_shm_ = false;  // e.g. a server on another host: fall back for good
  }
  XImage* img = XGetImage(display_, root, x, y, width, height, AllPlanes, ZPixmap);
  Status s = x11_sync_check(display_, "capturing the screen");
  if (!img) return make_error(s ? std::string("capturing the screen failed") : s.error());
  CapturedFrame f = frame_from_image(img, width, height);
  XDestroyImage(img);
  return f;
}

Result<std::vector<MonitorInfo>> X11ScreenSource::monitors() {
  Result<Display*> d = open_tracked_display();
  if (!d) return make_error(d.error());
  DisplayPtr display(d.value());
  return x11_monitors(display.get());
}

Result<CapturedFrame> X11ScreenSource::capture(const MonitorInfo& monitor) {
  Result<Display*> d = open_tracked_display();
  if (!d) return make_error(d.error());
  DisplayPtr display(d.value());
  X11Grabber grabber(display.get());
  return grabber.grab(monitor.x, monitor.y, monitor.width, monitor.height);
}

Result<RecorderParts> X11ScreenSource::create_recorder(const MonitorInfo& monitor) {
  return X11Recorder::create(monitor);
}

}  // namespace nuvok
