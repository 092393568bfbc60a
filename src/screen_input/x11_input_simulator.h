// Input injection through XTest on a connection of our own. Keys whose
// keysym has no key on the current layout are mapped onto a spare keycode
// for the press. Tracks what it holds down so a session's end releases it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "common/result.h"
#include "screen_input/input_simulator.h"

typedef struct _XDisplay Display;

namespace nuvok {

// The X keysym a key presses; 0 for the null character or an unknown key.
unsigned long keysym_for(const InputKey& key);

class X11InputSimulator : public InputSimulator {
 public:
  static Result<std::unique_ptr<InputSimulator>> create();
  ~X11InputSimulator() override;

  Status move_to(int32_t x, int32_t y) override;
  Status button(MouseButton button, ButtonAction action) override;
  Status wheel(WheelAxis axis, int32_t notches) override;
  Status key(const InputKey& key, bool press) override;
  void release_held() override;

 private:
  explicit X11InputSimulator(Display* display) : display_(display) {}
  Result<unsigned> keycode_for(unsigned long keysym);
  Result<unsigned> remap_spare(unsigned long keysym);

  Display* display_;
  std::map<unsigned long, unsigned> held_keys_;  // keysym -> keycode pressed
  std::set<unsigned> held_buttons_;
  std::map<unsigned, unsigned long> spare_;      // spare keycode -> keysym mapped onto it
  std::vector<unsigned> spare_order_;            // least recently used first
};

}  // namespace nuvok
