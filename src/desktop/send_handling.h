// Carries out a `--send` request: copies the sources into the synced folder
// that "menu-targets.json" records for the id, and tells the page how many
// arrived with one "context-menu-drop" event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/host_services.h"

namespace nuvok {

// Receives one diagnostic line without its line feed.
using DiagnosticLine = std::function<void(const std::string& line)>;
// Writes the line and a line feed to standard error in a single write.
void write_stderr_line(const std::string& line);

struct SendOutcome {
  uint64_t count = 0;
  uint64_t failed = 0;
};

// Runs to completion on the calling thread; emits the event exactly once.
SendOutcome handle_send_request(const std::filesystem::path& data_dir, EventSink& events, int64_t folder_id,
                                const std::vector<std::string>& source_paths, const DiagnosticLine& line);
void handle_send_request(AppHandle& app, int64_t folder_id, std::vector<std::string> source_paths);

// Runs handle_send_request as a task nobody waits for.
void send_task(AppHandle& app, int64_t folder_id, std::vector<std::string> source_paths);

// The last name component of a source, or "" when it has none ("/", "a/..").
std::string final_name_component(const std::string& path);

}  // namespace nuvok
