#include "main/app_paths.h"

#include <unistd.h>

#include "main/app_config.h"

extern char** environ;

namespace nuvok {
namespace {

std::filesystem::path xdg(const std::map<std::string, std::string>& env, const char* var, const char* home_rel) {
  auto it = env.find(var);
  // Relative values are invalid per the base-directory rules and are ignored.
  if (it != env.end() && !it->second.empty() && it->second[0] == '/') return it->second;
  auto home = env.find("HOME");
  std::filesystem::path base = (home != env.end() && !home->second.empty()) ? home->second : "/tmp";
  return base / home_rel;
}

}  // namespace

AppPaths resolve_app_paths(const std::map<std::string, std::string>& env, unsigned uid) {
  const std::string id(config::kIdentifier);
  AppPaths p;
  p.data_dir = xdg(env, "XDG_CONFIG_HOME", ".config") / id;
  p.profile_dir = xdg(env, "XDG_DATA_HOME", ".local/share") / id;
  p.cache_dir = xdg(env, "XDG_CACHE_HOME", ".cache") / id;
  auto rt = env.find("XDG_RUNTIME_DIR");
  if (rt != env.end() && !rt->second.empty() && rt->second[0] == '/') {
    p.runtime_dir = std::filesystem::path(rt->second) / id;
  } else {
    p.runtime_dir = std::filesystem::path("/tmp") / (id + "-" + std::to_string(uid));
  }
  return p;
}

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  return env;
}

}  // namespace nuvok
