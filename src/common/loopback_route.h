// Message routes of the program's loopback endpoint besides the screen frames:
// a WebSocket at "/<secret>/<name>" for the app's own page, where each binary
// message is answered by one binary message from a module's handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvok {

struct LoopbackRoute {
  std::string name;
  // A larger message ends the connection before it is read.
  std::size_t max_message = 0;
  // Runs on the connection's own thread, one message at a time.
  std::function<std::vector<uint8_t>(std::string_view message)> handle;
};

using LoopbackRoutes = std::vector<LoopbackRoute>;

}  // namespace nuvok
