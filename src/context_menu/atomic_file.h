// Replacing a small file whole: a reader sees the old or the new content,
// never an emptied or half-written file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace nuvok {

// Writes `bytes` to a temporary file beside `path` (created with `mode`),
// flushes it, renames it over `path` and flushes the folder. Errors are the
// system error's display text; the temporary file never stays behind.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Reads a whole file; errors are the system error's display text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace nuvok
