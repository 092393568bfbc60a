#include "desktop/restart_request.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "common/os_error.h"

namespace nuvok {
namespace {

std::mutex g_mu;
std::optional<std::filesystem::path> g_program;

}  // namespace

void request_restart(const std::filesystem::path& program) {
  std::lock_guard lock(g_mu);
  g_program = program;
}

std::optional<std::filesystem::path> take_restart_request() {
  std::lock_guard lock(g_mu);
  return std::exchange(g_program, std::nullopt);
}

void restart_into(const std::filesystem::path& program) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "[nuvok] cannot start %s again: %s\n", path.c_str(), last_os_error_text().c_str());
}

}  // namespace nuvok
