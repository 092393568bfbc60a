// Downloading, checking and starting an update installer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_services.h"
#include "common/result.h"

namespace nuvok {

struct UpdateRequest {
  std::string url;
  std::optional<std::string> sha256;
  std::string file_name;
};

struct UpdateHooks {
  EventSink* events = nullptr;
  // Starts the verified installer without waiting for it.
  std::function<Status(const std::filesystem::path&)> launch;
  // Ends the program a little later; called once the installer runs.
  std::function<void()> schedule_exit;
};

// Downloads into "<cache>/nuvok-update/" (0700) under a temporary name,
// checks the SHA-256 digest, renames the file to its installer name, starts
// it and schedules the exit. Refuses a call while another one runs.
Status download_and_install_update(const UpdateRequest& request, const std::filesystem::path& cache_dir,
                                   const UpdateHooks& hooks);

// The last component of a name that may carry "/" or "\" folder parts.
std::string installer_file_name(std::string_view file_name);
// "Not Found" for 404; "<unknown status code>" for codes without a phrase.
std::string http_reason_phrase(long status);
// HTTPS anywhere, plain HTTP only to this machine.
bool is_allowed_update_url(const std::string& url, std::string* scheme_out = nullptr);

// Starts the file in a session of its own; the error is the system error's text.
Status launch_detached(const std::filesystem::path& file);
// The exit thread's body: waits 0.9 s, then ends the application with code 0.
void update_exit_thread(AppHandle& app, const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace nuvok
