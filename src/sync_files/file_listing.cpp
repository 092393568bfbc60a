#include "sync_files/file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "common/rfc3339.h"
#include "common/sha256.h"
#include "sync_files/beneath_root.h"
#include "sync_files/path_confinement.h"
#include "sync_files/reserved_names.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

uint64_t modified_ms(const struct stat& st) {
  return unix_millis_floor(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string trim_trailing_separators(std::string s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

struct Scan {
  HashCacheState& cache;
  const FileHasher& hasher;
  bool include_trash;
  std::string key_prefix;
  std::unordered_set<std::string> seen;
  std::vector<FileEntry> entries;

  void folder(int fd, const std::string& rel_prefix, bool top);
  void file(int dir_fd, const char* name, const struct stat& st, const std::string& rel_prefix);
  std::optional<std::string> cached_hash(const std::string& key, uint64_t size, uint64_t ms);
};

void Scan::folder(int fd, const std::string& rel_prefix, bool top) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const int dir_fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // Links of every kind are never followed.
    if (e->d_type == DT_LNK) continue;
    if (e->d_type == DT_DIR) {
      if (top && !include_trash && std::string_view(name) == sync_texts::kTrashFolder) continue;
      int sub = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) folder(sub, rel_prefix + name + "/", false);
      continue;
    }
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (top && !include_trash && std::string_view(name) == sync_texts::kTrashFolder) continue;
      int sub = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) folder(sub, rel_prefix + name + "/", false);
    } else if (S_ISREG(st.st_mode)) {
      file(dir_fd, name, st, rel_prefix);
    }
  }
  ::closedir(dir);
}

std::optional<std::string> Scan::cached_hash(const std::string& key, uint64_t size, uint64_t ms) {
  std::lock_guard lock(cache.mu);
  auto it = cache.entries.find(key);
  if (it == cache.entries.end() || it->second.size != size || it->second.modified_ms != ms || it->second.hash.empty()) {
    return std::nullopt;
  }
  return it->second.hash;
}

void Scan::file(int dir_fd, const char* name, const struct stat& st, const std::string& rel_prefix) {
  if (is_internal_name(name)) return;
  FileEntry entry;
  entry.id = rel_prefix + name;
  entry.name = name;
  entry.size = static_cast<uint64_t>(st.st_size);
  entry.updated_at = format_rfc3339_utc(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  std::string key = key_prefix + entry.id;
  const uint64_t ms = modified_ms(st);
  seen.insert(key);

  if (auto cached = cached_hash(key, entry.size, ms)) {
    entry.hash = std::move(*cached);
  } else {
    UniqueFd path_fd(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (!path_fd.valid() || ::fstat(path_fd.get(), &now) != 0 || !S_ISREG(now.st_mode)) return;
    auto fd = reopen_path_fd(path_fd.get(), O_RDONLY);
    if (!fd) return;
    auto hash = hasher(fd->get());
    if (!hash) return;  // unreadable files are left out silently
    entry.hash = std::move(*hash);
    struct stat after;
    // A file that changed while it was read keeps no cache entry.
    if (::fstat(fd->get(), &after) == 0 && same_version(st, after)) {
      std::lock_guard lock(cache.mu);
      cache.entries[key] = HashCacheEntry{entry.hash, entry.size, ms};
    }
  }
  entries.push_back(std::move(entry));
}

}  // namespace

const FileHasher& sha256_file_hasher() {
  static const FileHasher hasher = [](int fd) { return sha256_fd_hex(fd); };
  return hasher;
}

json file_entry_json(const FileEntry& e) {
  return json{{"id", e.id}, {"name", e.name}, {"size", e.size}, {"updatedAt", e.updated_at}, {"hash", e.hash}};
}

std::vector<FileEntry> list_folder(HashCacheState& cache, const std::string& folder_path, bool include_trash,
                                   const FileHasher& hasher) {
  struct stat st;
  if (::stat(folder_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  int fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};

  const std::string prefix = trim_trailing_separators(strip_verbatim_prefix(folder_path)) + "/";
  Scan scan{cache, hasher, include_trash, prefix, {}, {}};
  scan.folder(fd, "", true);

  const std::string trash_prefix = prefix + sync_texts::kTrashFolder + "/";
  std::lock_guard lock(cache.mu);
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    const std::string& key = it->first;
    const bool unvisited_trash = !include_trash && key.starts_with(trash_prefix);
    if (!unvisited_trash && key.starts_with(prefix) && !scan.seen.contains(key)) {
      it = cache.entries.erase(it);
    } else {
      ++it;
    }
  }
  return std::move(scan.entries);
}

Result<json> get_files(HashCacheState& cache, const std::string& folder_path, bool include_trash) {
  json out = json::array();
  for (const auto& e : list_folder(cache, folder_path, include_trash)) out.push_back(file_entry_json(e));
  return out;
}

Result<json> hash_file(HashCacheState& cache, const std::string& folder_path, const std::string& relative_path,
                       const FileHasher& hasher) {
  auto p = resolve_and_open(folder_path, relative_path);
  if (!p) return make_error(p.error());
  if (!p->root) return json(nullptr);
  auto fd = p->root->open_regular_for_read(p->names());
  if (!fd) {
    if (fd.error() == sync_texts::kPathTraversal) return make_error(fd.error());
    return json(nullptr);
  }
  if (!*fd) return json(nullptr);
  struct stat before, after;
  if (::fstat((*fd)->get(), &before) != 0) return json(nullptr);
  auto hash = hasher((*fd)->get());
  if (!hash) return json(nullptr);
  if (::fstat((*fd)->get(), &after) == 0 && same_version(before, after)) {
    std::lock_guard lock(cache.mu);
    cache.entries[strip_verbatim_prefix(p->resolved.path)] =
        HashCacheEntry{*hash, static_cast<uint64_t>(after.st_size), modified_ms(after)};
  }
  return json(*hash);
}

}  // namespace nuvok
