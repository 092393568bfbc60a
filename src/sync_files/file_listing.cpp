#include "sync_files/file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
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

// A folder's files not in the hash cache are hashed together once its listing
// is read: from this many on, on a few threads at once (a first scan of a
// folder of many small files is bound by opening and reading them one by one).
constexpr std::size_t kParallelHashFrom = 32;
constexpr unsigned kHashThreads = 4;

// A file of the folder being walked whose content must be hashed.
struct HashJob {
  std::string name;
  struct stat st;
  std::size_t entry;
  std::string key;
};

struct Scan {
  HashCacheState& cache;
  const FileHasher& hasher;
  bool include_trash;
  std::string key_prefix;
  std::unordered_set<std::string> seen;
  std::vector<FileEntry> entries;

  void folder(int fd, const std::string& rel_prefix, bool top);
  void file(int dir_fd, const char* name, const struct stat& st, const std::string& rel_prefix,
            std::vector<HashJob>& jobs);
  void hash_all(int dir_fd, std::vector<HashJob>& jobs);
  void hash_one(int dir_fd, const HashJob& job);
  std::optional<std::string> cached_hash(const std::string& key, uint64_t size, uint64_t ms);
};

void Scan::folder(int fd, const std::string& rel_prefix, bool top) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const int dir_fd = ::dirfd(dir);
  std::vector<HashJob> jobs;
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
      file(dir_fd, name, st, rel_prefix, jobs);
    }
  }
  hash_all(dir_fd, jobs);
  ::closedir(dir);
}

void Scan::hash_all(int dir_fd, std::vector<HashJob>& jobs) {
  if (jobs.size() < kParallelHashFrom) {
    for (const HashJob& job : jobs) hash_one(dir_fd, job);
    return;
  }
  // Each job fills its own entry; the entries are not moved meanwhile.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) hash_one(dir_fd, jobs[i]);
  };
  const unsigned threads = std::min<std::size_t>(kHashThreads, jobs.size() / (kParallelHashFrom / kHashThreads));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

// Leaves the entry's hash empty when the file cannot be read: it is then left out.
void Scan::hash_one(int dir_fd, const HashJob& job) {
  UniqueFd path_fd(::openat(dir_fd, job.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat now;
  if (!path_fd.valid() || ::fstat(path_fd.get(), &now) != 0 || !S_ISREG(now.st_mode)) return;
  auto fd = reopen_path_fd(path_fd.get(), O_RDONLY);
  if (!fd) return;
  auto hash = hasher(fd->get());
  if (!hash) return;
  FileEntry& entry = entries[job.entry];
  entry.hash = std::move(*hash);
  struct stat after;
  // A file that changed while it was read keeps no cache entry.
  if (::fstat(fd->get(), &after) == 0 && same_version(job.st, after)) {
    std::lock_guard lock(cache.mu);
    cache.entries[job.key] = HashCacheEntry{entry.hash, entry.size, modified_ms(job.st)};
  }
}

std::optional<std::string> Scan::cached_hash(const std::string& key, uint64_t size, uint64_t ms) {
  std::lock_guard lock(cache.mu);
  auto it = cache.entries.find(key);
  if (it == cache.entries.end() || it->second.size != size || it->second.modified_ms != ms || it->second.hash.empty()) {
    return std::nullopt;
  }
  return it->second.hash;
}

void Scan::file(int, const char* name, const struct stat& st, const std::string& rel_prefix,
                std::vector<HashJob>& jobs) {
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
    jobs.push_back(HashJob{name, st, entries.size(), std::move(key)});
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
  // Unreadable files are left out silently.
  std::erase_if(scan.entries, [](const FileEntry& e) { return e.hash.empty(); });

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
