// Folders the program creates for its own files.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace nuvok {

// Creates a folder and its missing parents; new folders get `mode`. Errors are
// the system error's display text.
Status create_private_folder(const std::filesystem::path& folder, unsigned mode = 0700);

}  // namespace nuvok
