// The names the sync machinery keeps inside every sync folder, and the cache
// key form of a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvok {

// True for the trust marker, the folder state file and its temporary and
// backup forms, the trash folder and partial files. Case-sensitive, one name.
bool is_internal_name(std::string_view name);

// The path as text without a leading "\\?\"; the hash cache's key.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

}  // namespace nuvok
