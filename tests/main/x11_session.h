// A private X server (Xvfb) with the openbox window manager for window tests,
// so window states, focus and grabs are those a real desktop gives.
#pragma once

#include <sys/types.h>

#include <string>

namespace nuvok::testing {

class X11Session {
 public:
  // Starts Xvfb on a free display and openbox on it, and points DISPLAY there.
  // On failure `ok()` is false and `error()` says why.
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace nuvok::testing
