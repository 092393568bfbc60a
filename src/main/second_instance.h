// What the running instance does with a later launch's hand-over.
#pragma once

#include <string>
#include <vector>

#include "common/command.h"

namespace nuvok {

// Runs the send handling for a valid `--send` (sources relative to the later
// launch's working folder), then shows, unminimizes and focuses `main`.
void on_second_instance(AppHandle& app, const SendHandler& send_handler, const std::vector<std::string>& args,
                        const std::string& working_folder);

}  // namespace nuvok
