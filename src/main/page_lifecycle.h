// What the shell does when the page starts again (a reload, a crash of its
// renderer): switches only the page turns off must not outlive it, and a page
// whose renderer died is loaded again, so the program never stays a blank window.
#pragma once

#include <chrono>

namespace nuvok {

void reset_page_switches();

/**
 * When to load the page again after its renderer ended abnormally: at once
 * the first time, then waiting longer (doubling up to a limit) while it keeps
 * dying, so a page that crashes on load does not spin; a quiet spell resets it.
 */
class RendererRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstDelay{500};
  static constexpr std::chrono::milliseconds kMaxDelay{30'000};
  static constexpr std::chrono::minutes kQuietSpell{2};

  /** The wait before loading the page again after a renderer ended at `now`. */
  std::chrono::milliseconds next_delay(Clock::time_point now);

 private:
  std::chrono::milliseconds delay_{0};
  Clock::time_point last_{};
  bool any_{false};
};

}  // namespace nuvok
