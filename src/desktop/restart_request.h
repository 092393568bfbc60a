// Starting the program again once it has ended: after an update is installed
// the process replaces itself with the new version, when everything of the old
// one (window, page storage, single-instance lock) is closed.
#pragma once

#include <filesystem>
#include <optional>

namespace nuvok {

// Asks for a restart into `program` once the event loop has ended.
void request_restart(const std::filesystem::path& program);
// The program asked for, if any; asking again afterwards answers nothing.
std::optional<std::filesystem::path> take_restart_request();
// Replaces this process with `program`, without arguments; returns only when
// that fails, after saying why.
void restart_into(const std::filesystem::path& program);

}  // namespace nuvok
