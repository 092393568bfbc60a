// The global-shortcut service on X11: passive key grabs on the root window,
// one for each combination of the lock modifiers, so Caps Lock and Num Lock
// do not matter. A thread of its own reads the key events; presses and
// releases reach the handler through `post` (the main thread in the program).
// Auto-repeat is suppressed: one hold gives one press.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/shortcut_service.h"
#include "screen_input/hotkey_parser.h"

typedef struct _XDisplay Display;

namespace nuvok {

class X11ShortcutService : public ShortcutService {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit X11ShortcutService(Post post);
  ~X11ShortcutService() override;

  Status register_shortcut(const std::string& accelerator) override;
  Status unregister_all() override;
  void set_handler(std::function<void(const std::string&, ShortcutState)> handler) override;

 private:
  struct Grab {
    std::string accelerator;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask without lock modifiers
    bool down = false;
  };
  Status ensure_connected();  // holds mu_
  void ungrab(const Grab& g);
  void wake_reader();
  void run();
  void deliver(const std::string& accelerator, ShortcutState state);

  Post post_;
  std::mutex mu_;  // guards the display and the grabs
  Display* display_ = nullptr;
  unsigned num_lock_mask_ = 0;
  std::vector<Grab> grabs_;
  int wake_fd_ = -1;
  bool stopping_ = false;
  std::thread thread_;
  std::shared_ptr<std::function<void(const std::string&, ShortcutState)>> handler_;
};

}  // namespace nuvok
