// Routes of the program's loopback HTTP endpoint besides the screen frames:
// requests to "/<secret>/<name>" whose bodies are read in full and answered by
// a module's handler on the endpoint's connection thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvok {

struct LoopbackRequest {
  std::string_view method;
  std::string_view query;  // the raw text after "?", empty when there is none
  std::string_view body;
};

struct LoopbackReply {
  uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

struct LoopbackRoute {
  std::string name;
  // Larger bodies are refused before they are read.
  std::size_t max_body = 0;
  std::function<LoopbackReply(const LoopbackRequest&)> handle;
};

using LoopbackRoutes = std::vector<LoopbackRoute>;

// The percent-decoded value of the first `name=` pair in a query ("+" is a
// space); nullopt when absent or badly encoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace nuvok
