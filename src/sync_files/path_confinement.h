// Turning a sync folder and a relative path from a peer into a real path that
// can never lie outside the folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace nuvok {

struct ResolvedPath {
  // The path the commands report and key the hash cache by: canonical when it
  // exists, else the canonical folder joined with the relative names.
  std::filesystem::path path;
  // The canonical sync folder; empty when the folder did not exist.
  std::filesystem::path root;
  // The names below `root` that the beneath-root opens walk (the existing part
  // canonical, so it holds no link at the time of the check).
  std::vector<std::string> below_root;
  bool root_missing() const { return root.empty(); }
};

// Splits a relative path on "/" and "\", dropping empty and "." names. Refuses
// with "Path traversal detected" a leading separator, a drive ("C:"), any ".."
// and a NUL byte.
Result<std::vector<std::string>> split_relative(std::string_view relative);

// The one confinement routine of the file commands. The final name is never
// followed: a link there is the result itself, not its target. A path inside
// the program's own folders is refused with sync_texts::kOwnData.
Result<ResolvedPath> resolve_in_root(const std::string& root, const std::string& relative);

// Component-wise prefix test: /a/b starts with /a, /ab does not.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace nuvok
