#include "sync_files/path_confinement.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/os_error.h"
#include "sync_files/own_data.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace fs = std::filesystem;

namespace {

Error traversal() { return make_error(sync_texts::kPathTraversal); }

Result<fs::path> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
  if (!real) return make_error(last_os_error_text());
  return fs::path(real.get());
}

bool exists_no_follow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_link(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names of `inside` below `root`; `inside` starts with `root`.
std::vector<std::string> names_below(const fs::path& root, const fs::path& inside) {
  std::vector<std::string> names;
  auto r = root.begin();
  auto i = inside.begin();
  for (; r != root.end() && i != inside.end(); ++r, ++i) {
    if (r->empty()) break;  // a trailing separator
  }
  for (; i != inside.end(); ++i) {
    if (!i->empty()) names.push_back(i->string());
  }
  return names;
}

}  // namespace

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q) {
    if (q->empty()) continue;  // "/a/" ends in an empty name
    if (p == path.end() || *p != *q) return false;
    ++p;
  }
  return true;
}

Result<std::vector<std::string>> split_relative(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return traversal();
  if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) return traversal();
  // A drive prefix ("C:", "C:\x", "C:x").
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
    return traversal();
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view name = relative.substr(start, end - start);
    if (name == "..") return traversal();
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

namespace {

Result<ResolvedPath> resolve_confined(const std::string& root, const std::string& relative) {
  auto names = split_relative(relative);
  if (!names) return make_error(names.error());

  ResolvedPath out;
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) {
    // A sync folder that does not exist yet: nothing there to escape through.
    out.path = root;
    for (const auto& n : *names) out.path /= n;
    out.below_root = *names;
    return out;
  }
  auto croot = real_path(root);
  if (!croot) return make_error(croot.error());
  out.root = *croot;

  fs::path candidate = out.root;
  for (const auto& n : *names) candidate /= n;

  if (exists_no_follow(candidate)) {
    if (!names->empty() && is_link(candidate)) {
      // The link itself is the target of every command, never what it points to.
      auto parent = real_path(candidate.parent_path());
      if (!parent) return make_error(parent.error());
      if (!path_starts_with(*parent, out.root)) return traversal();
      out.path = *parent / names->back();
    } else {
      auto real = real_path(candidate);
      if (!real) return make_error(real.error());
      if (!path_starts_with(*real, out.root)) return traversal();
      out.path = *real;
    }
    out.below_root = names_below(out.root, out.path);
    return out;
  }

  // Not there yet: its nearest existing ancestor decides.
  for (std::size_t k = names->size(); k-- > 0;) {
    fs::path ancestor = out.root;
    for (std::size_t i = 0; i < k; ++i) ancestor /= (*names)[i];
    if (!exists_no_follow(ancestor)) continue;
    auto real = real_path(ancestor);
    if (!real) return make_error(real.error());
    if (!path_starts_with(*real, out.root)) return traversal();
    out.path = candidate;
    out.below_root = names_below(out.root, *real);
    for (std::size_t i = k; i < names->size(); ++i) out.below_root.push_back((*names)[i]);
    return out;
  }
  out.path = candidate;
  out.below_root = *names;
  return out;
}

}  // namespace

Result<ResolvedPath> resolve_in_root(const std::string& root, const std::string& relative) {
  auto resolved = resolve_confined(root, relative);
  if (resolved && is_own_data(resolved->path)) return make_error(sync_texts::kOwnData);
  return resolved;
}

}  // namespace nuvok
