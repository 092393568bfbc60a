// Queues work to the application's main (event loop) thread.
#pragma once

#include <functional>

namespace nuvok {

// Runs `fn` later on the main thread; at once when no event loop exists.
void post_to_main(std::function<void()> fn);

}  // namespace nuvok
