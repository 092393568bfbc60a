// Installing a downloaded, checked update package with the system's own tools:
// apt-get through pkexec, so polkit asks the user; where no polkit agent can
// ask, the package goes to the desktop's software installer instead.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sync_files/process_spawn.h"

namespace nuvok {

enum class InstallOutcome {
  Installed,   // the new version is in place; the program restarts into it
  HandedOver,  // the desktop's installer has it; the user finishes there
};

struct PackageTools {
  // Runs argv[0] (an absolute path) with the argument vector and waits for it.
  std::function<Result<ProgramRun>(const std::vector<std::string>& argv)> run;
  // Opens a file with the desktop's default application for its type.
  std::function<Status(const std::string& path)> open_with_default;
};

inline constexpr std::string_view kPkexec = "/usr/bin/pkexec";
inline constexpr std::string_view kAptGet = "/usr/bin/apt-get";

// Only files named as Debian packages are installed.
bool is_debian_package_name(std::string_view file_name);

// Installs `package` (an absolute path). A refusal or failure leaves the
// system as it was and says why.
Result<InstallOutcome> install_update_package(const std::filesystem::path& package, const PackageTools& tools);

// The tools of this machine: programs started without a shell.
PackageTools system_package_tools();

}  // namespace nuvok
