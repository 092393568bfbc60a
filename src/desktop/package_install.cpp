#include "desktop/package_install.h"

#include "desktop/texts.h"
#include "sync_files/xdg_launcher.h"

namespace nuvok {
namespace t = desktop_texts;
namespace {

// pkexec's exit codes: the user dismissed the dialog, or polkit did not authorise.
constexpr int kDismissed = 126;
constexpr int kNotAuthorised = 127;

bool says(const std::string& output, std::string_view phrase) { return output.find(phrase) != std::string::npos; }

// apt-get names its fault on a line of its own starting with "E: ".
std::string apt_error(const ProgramRun& run) {
  std::string found;
  std::size_t start = 0;
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    std::string_view line(run.output.data() + start, end - start);
    if (line.starts_with("E: ")) found = std::string(line.substr(3));
    start = end + 1;
  }
  if (!found.empty()) return found;
  return std::string(t::kAptExited) + std::to_string(run.exit_code);
}

Result<InstallOutcome> hand_over(const std::filesystem::path& package, const PackageTools& tools) {
  if (Status s = tools.open_with_default(package.string()); !s)
    return make_error(std::string(t::kInstallFailed) + s.error());
  return InstallOutcome::HandedOver;
}

}  // namespace

bool is_debian_package_name(std::string_view file_name) {
  return file_name.size() > 4 && file_name.ends_with(".deb");
}

Result<InstallOutcome> install_update_package(const std::filesystem::path& package, const PackageTools& tools) {
  // No internal text agent: without a desktop agent pkexec says so instead of
  // waiting on a terminal nobody watches.
  auto run = tools.run({std::string(kPkexec), "--disable-internal-agent", std::string(kAptGet), "install", "-y", "--",
                        package.string()});
  if (!run) return hand_over(package, tools);  // no pkexec on this system
  if (run->exit_code == 0) return InstallOutcome::Installed;
  if (run->exit_code == kDismissed) return make_error(std::string(t::kInstallRefused));
  if (run->exit_code == kNotAuthorised) {
    // Nobody could be asked: no agent in this session, or no polkit service.
    if (says(run->output, "No authentication agent found") || says(run->output, "Error getting authority"))
      return hand_over(package, tools);
    if (says(run->output, "Not authorized") || says(run->output, "Request dismissed"))
      return make_error(std::string(t::kInstallRefused));
  }
  return make_error(std::string(t::kInstallFailed) + apt_error(*run));
}

PackageTools system_package_tools() {
  PackageTools tools;
  tools.run = [](const std::vector<std::string>& argv) {
    return spawn_and_capture(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
  };
  tools.open_with_default = [](const std::string& path) { return XdgLauncher().open_with_default(path); };
  return tools;
}

}  // namespace nuvok
