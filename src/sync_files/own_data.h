// The program's own folders (its settings with the device key, the page's
// storage, the webview's profile, caches, sockets). A sync folder that holds
// one never lists, watches, serves or writes anything inside it: those files
// change all the time and hold the device's secrets.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nuvok {

// Set once at start-up; each folder is kept in its canonical form (as far as it exists).
void set_own_data_folders(const std::vector<std::filesystem::path>& folders);

// Whether an absolute, canonical path is one of the own folders or lies inside one.
bool is_own_data(const std::filesystem::path& path);

// The own folders inside `folder`, relative to it and "/"-separated, in no
// particular order; "" when `folder` itself lies inside one (everything in it
// is then the program's own).
std::vector<std::string> own_data_below(const std::string& folder);

// Whether `rel` ("/"-separated, relative to the folder) is or lies inside one of `own`.
bool is_below_any(const std::string& rel, const std::vector<std::string>& own);

// Whether own_data_below's answer says the folder itself is the program's own.
bool is_all_own(const std::vector<std::string>& below);

}  // namespace nuvok
