// What the running instance does with a later launch's hand-over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/command.h"

namespace nuvok {

// Runs the send handling for a valid `--send` (sources relative to the later
// launch's working folder) on the task pool, so a long copy never stalls the
// window; then shows, unminimizes and focuses `main` and calls `done`.
// `done` may run on a worker thread.
void on_second_instance(AppHandle& app, const SendHandler& send_handler, const std::vector<std::string>& args,
                        const std::string& working_folder, std::function<void()> done = {});

}  // namespace nuvok
