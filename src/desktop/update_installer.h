// Downloading, checking and installing an update package.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/host_services.h"
#include "common/result.h"
#include "desktop/package_install.h"

namespace nuvok {

struct UpdateRequest {
  std::string url;
  std::optional<std::string> sha256;
  std::string file_name;
};

struct UpdateHooks {
  EventSink* events = nullptr;
  // Installs the verified package.
  std::function<Result<InstallOutcome>(const std::filesystem::path&)> install;
  // Ends the program a little later and starts the new version; called once
  // the package is installed.
  std::function<void()> schedule_restart;
};

// Downloads into "<cache>/nuvok-update/" (0700) under a temporary name,
// checks the SHA-256 digest, renames the file to its package name, installs
// it and schedules the restart. Refuses a call while another one runs, and a
// file not named as a Debian package before anything is downloaded.
Result<InstallOutcome> download_and_install_update(const UpdateRequest& request, const std::filesystem::path& cache_dir,
                                                   const UpdateHooks& hooks);

// The last component of a name that may carry "/" or "\" folder parts.
std::string installer_file_name(std::string_view file_name);
// "Not Found" for 404; "<unknown status code>" for codes without a phrase.
std::string http_reason_phrase(long status);
// HTTPS anywhere, plain HTTP only to this machine.
bool is_allowed_update_url(const std::string& url, std::string* scheme_out = nullptr);

// The exit thread's body: waits 0.9 s, then ends the application with code 0.
void update_exit_thread(AppHandle& app, const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace nuvok
