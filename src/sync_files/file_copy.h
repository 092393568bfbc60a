// Copying outside files and folders into a folder without ever overwriting an
// existing entry or leaving a half-copied file under its final name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace nuvok {

enum class ReserveAs { File, Folder };

// A free path for `file_name` inside `folder`: the name itself, else
// "stem (n).ext" for n = 1..999 ("report (1).pdf", ".env (1)", "a.tar (1).gz").
// Existence is tested without following links, and the returned name is
// reserved at once with an exclusive create (an empty file, or an empty folder
// with ReserveAs::Folder), so two concurrent copies never get the same name.
// nullopt when the name and all 999 numbered names are taken.
// A file reservation is meant to be overwritten with copy_file_to; a folder
// copy with copy_folder_recursive replaces an empty reserved file by the folder.
std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& folder,
                                                        const std::string& file_name);
std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& folder,
                                                        const std::string& file_name, ReserveAs kind);

// Copies the tree `source` into `destination` (created with its parents; an
// existing folder is fine). Sub-folders are copied recursively (at most 1000
// deep), files and links to files by content with the time of copying as
// modification time, other links (to a folder, a FIFO, nowhere) as links;
// sockets, FIFOs and devices are skipped, and never opened. Never descends into
// `destination` itself, so a folder copied into one of its own sub-folders
// terminates. Stops at the first failure with its system error text; when
// `destination` was missing, empty or a reservation, what the copy made is
// removed again.
Status copy_folder_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies one regular file's content (links followed) to `destination`,
// replacing what is there atomically: written under a hidden temporary name,
// flushed, renamed into place; the modification time is the time of copying.
Status copy_file_to(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies `source` (a file, or a folder with links followed) into `folder` under
// a free name from unique_destination; returns the path it made.
Result<std::filesystem::path> copy_entry_into(const std::filesystem::path& source,
                                              const std::filesystem::path& folder);

// Sets a regular file's modification time to now (links followed); anything
// else, and every failure, is ignored.
void touch_modified_time(const std::filesystem::path& file);

// Replaces " * / : < > ? \ | by "_"; "", "." and ".." become "_".
std::string sanitize_folder_name(std::string_view name);

}  // namespace nuvok
