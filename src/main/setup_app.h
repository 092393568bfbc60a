// The setup hook: runs on the main thread once the window `main` exists.
#pragma once

#include <optional>

#include "common/command.h"
#include "main/send_request.h"

namespace nuvok {

struct SetupRequest {
  std::optional<SendRequest> send;
  bool start_hidden = false;
};

struct SetupContext {
  AppHandle& app;
  const ShellExtensions& ext;
  const std::string& default_icon_png;
};

// Returns an error text when setup fails; start-up then ends with 101.
Status setup_app(SetupContext& ctx, const SetupRequest& request);

}  // namespace nuvok
