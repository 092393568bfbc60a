// The generated application context, built once on a thread with a large stack.
#pragma once

#include <string>

#include "main/asset_store.h"
#include "main/app_config.h"

namespace nuvok {

struct AppContext {
  config::WindowConfig window = config::kMainWindow;
  AssetStore assets = AssetStore::embedded();
  std::string default_icon_png;  // the built-in 32 x 32 window icon
};

AppContext build_app_context();

// Builds the context on a thread with an 8 MiB stack named for its role and
// waits for it. Exits the process with 101 when the thread cannot be made or
// building fails.
AppContext build_context_on_thread();

}  // namespace nuvok
