// Replacing a small file whole: a reader sees the old or the new content,
// never an emptied or half-written file.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace nuvok {

enum class Durability { Flushed, Unflushed };

// Writes `bytes` to a temporary file beside `path` (created with `mode`),
// renames it over `path` and, when Flushed, flushes file and folder so the
// content survives a crash. Errors are the system error's display text; the
// temporary file never stays behind.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644,
                             Durability durability = Durability::Flushed);

// Reads a whole file; errors are the system error's display text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace nuvok
