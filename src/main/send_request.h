// The `--send <folder id> <path>...` and `--hidden` command-line options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvok {

struct SendRequest {
  int64_t folder_id = 0;
  std::vector<std::string> source_paths;  // at least one, as given
  bool operator==(const SendRequest&) const = default;
};

// Only the first "--send" counts; see the tests for the accepted forms.
std::optional<SendRequest> parse_send_request(const std::vector<std::string>& args);
bool wants_start_hidden(const std::vector<std::string>& args);
// Relative sources are taken relative to the launch's working folder.
void resolve_sources_against(SendRequest& request, const std::string& working_folder);

}  // namespace nuvok
