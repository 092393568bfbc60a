#include "x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace nuvok::testing {
namespace {

// The child dies with the test process, even when the test crashes.
pid_t spawn(std::vector<std::string> argv, int keep_fd = -1) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep_fd) ::close(fd);
  ::execvp(raw[0], raw.data());
  ::_exit(127);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

// The window manager is ready once it has announced itself on the root window.
bool wm_running(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
  bool found = false;
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    found = prop && xcb_get_property_value_length(prop) == 4;
    std::free(prop);
  }
  std::free(atom);
  xcb_disconnect(c);
  return found;
}

// Starts Xvfb on display :n and waits until it reports itself ready; false when
// that display is taken (the server then exits).
bool start_xvfb(int n, pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid = spawn({"Xvfb", ":" + std::to_string(n), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
               "-nolisten", "tcp", "-fp", "built-ins"},
              fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char ch;
  while (pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
  ::close(fds[0]);
  if (number == std::to_string(n)) return true;
  stop(pid);
  pid = -1;
  return false;
}

}  // namespace

X11Session::X11Session() {
  // Display numbers apart from the usual ones, tried in turn: parallel tests and
  // stale servers of other runs may hold some.
  int first = 300 + static_cast<int>(::getpid() % 400);
  for (int i = 0; i < 40 && xvfb_ < 0; ++i) {
    int n = first + i * 7;
    if (start_xvfb(n, xvfb_)) display_ = ":" + std::to_string(n);
  }
  if (xvfb_ < 0) {
    error_ = "no free display for Xvfb";
    return;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);
  // No session bus: nothing autolaunches one that would outlive the test.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // A loaded machine can start the window manager slowly, or lose it while it
  // starts: wait by the clock, and start it again if it went away.
  wm_ = spawn({"openbox", "--sm-disable"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!wm_running(display_) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (wm_ > 0 && ::waitpid(wm_, &status, WNOHANG) == wm_) wm_ = spawn({"openbox", "--sm-disable"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!wm_running(display_)) error_ = "openbox did not start";
}

X11Session::~X11Session() {
  stop(wm_);
  stop(xvfb_);
}

}  // namespace nuvok::testing
