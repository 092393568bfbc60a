// Where the application keeps its files, from the XDG base directories.
#pragma once

#include <map>
#include <string>

#include "common/host_services.h"

namespace nuvok {

// env: the process environment (HOME, XDG_*); uid for the runtime fallback.
AppPaths resolve_app_paths(const std::map<std::string, std::string>& env, unsigned uid);
std::map<std::string, std::string> current_environment();

}  // namespace nuvok
