#include "sync_files/file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/rfc3339.h"
#include "common/sha256.h"
#include "sync_files/beneath_root.h"
#include "sync_files/own_data.h"
#include "sync_files/path_confinement.h"
#include "sync_files/reserved_names.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string trim_trailing_separators(std::string s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

// A name the page could not carry: it would reach it with U+FFFD in place of
// its bytes, and no command could find the file again by that name.
bool is_valid_utf8_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n;
  }
  return true;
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

// A folder still to be walked: opened from its parent, which stays open only
// while some of its sub-folders wait. The walk keeps its own list in place of
// recursion, so no depth of folders can exhaust the thread's stack.
struct PendingFolder {
  std::shared_ptr<UniqueFd> parent;
  std::string name;
  std::string rel_prefix;
};

// Entries of one folder as the kernel gives them, without a DIR stream's allocation.
class FolderEntries {
 public:
  explicit FolderEntries(int fd) : fd_(fd) {}
  // False at the end or on a read error.
  bool next(std::string_view& name, unsigned char& type) {
    for (;;) {
      if (at_ >= size_) {
        const long n = ::syscall(SYS_getdents64, fd_, buffer_, sizeof buffer_);
        if (n <= 0) return false;
        size_ = static_cast<std::size_t>(n);
        at_ = 0;
      }
      // struct linux_dirent64: inode, offset, record length, type, name.
      const char* rec = buffer_ + at_;
      unsigned short reclen;
      std::memcpy(&reclen, rec + 16, sizeof reclen);
      at_ += reclen;
      type = static_cast<unsigned char>(rec[18]);
      name = std::string_view(rec + 19);
      if (name == "." || name == "..") continue;
      return true;
    }
  }

 private:
  int fd_;
  std::size_t at_ = 0, size_ = 0;
  alignas(8) char buffer_[32 * 1024];
};

// A file seen in a folder, before the cache is asked about it.
struct SeenFile {
  std::string name;
  struct stat st;
};

struct Scan {
  HashCacheState& cache;
  const FileHasher& hasher;
  bool include_trash;
  std::string key_prefix;
  std::string folder_path;
  // The program's own folders inside this one: never walked.
  std::vector<std::string> own_data;

  // Folders still to walk, shared by the walking threads; `busy` counts the
  // threads inside a folder, which may add more.
  std::mutex mu;
  std::condition_variable more;
  std::vector<PendingFolder> pending;
  unsigned busy = 0;
  std::vector<std::vector<FileEntry>> results;  // one per walking thread
  bool hashed = false;                          // a cache entry was made (under the cache's lock)
  std::atomic<std::size_t> files_hashed{0};

  void walk(UniqueFd root);
  bool own_folder(const std::string& rel_prefix, std::string_view name) const {
    return !own_data.empty() && is_below_any(rel_prefix + std::string(name), own_data);
  }
  void work(std::vector<FileEntry>& out);
  void folder(std::shared_ptr<UniqueFd> fd, const std::string& rel_prefix, bool top, std::vector<FileEntry>& out);
  void hash_all(int dir_fd, std::vector<HashJob>& jobs, std::vector<FileEntry>& entries);
  void hash_one(int dir_fd, const HashJob& job, std::vector<FileEntry>& entries);
};

// Folders are walked on a few threads at once: looking at each file's size
// and time is a system call per file, and a warm listing is made of nothing else.
constexpr unsigned kWalkThreads = 4;

void Scan::walk(UniqueFd root) {
  results.resize(1);
  folder(std::make_shared<UniqueFd>(std::move(root)), "", true, results[0]);
  std::size_t waiting;
  {
    std::lock_guard lock(mu);
    waiting = pending.size();
  }
  if (waiting == 0) return;
  const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kWalkThreads);
  results.resize(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < waiting + 1; ++t) {
    try {
      pool.emplace_back([this, t] { work(results[t]); });
    } catch (const std::system_error&) {
      break;  // fewer threads, same listing
    }
  }
  work(results[0]);
  for (std::thread& t : pool) t.join();
}

void Scan::work(std::vector<FileEntry>& out) {
  for (;;) {
    PendingFolder next;
    {
      std::unique_lock lock(mu);
      more.wait(lock, [&] { return !pending.empty() || busy == 0; });
      if (pending.empty()) return;
      next = std::move(pending.back());
      pending.pop_back();
      ++busy;
    }
    UniqueFd fd(::openat(next.parent->get(), next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    next.parent.reset();
    if (fd.valid()) folder(std::make_shared<UniqueFd>(std::move(fd)), next.rel_prefix, false, out);
    {
      std::lock_guard lock(mu);
      --busy;
    }
    more.notify_all();
  }
}

void Scan::folder(std::shared_ptr<UniqueFd> fd, const std::string& rel_prefix, bool top,
                  std::vector<FileEntry>& out) {
  const int dir_fd = fd->get();
  FolderEntries reader(dir_fd);
  std::vector<SeenFile> files;
  std::vector<std::string> subfolders;
  std::size_t unreadable_names = 0;
  std::string_view name;
  unsigned char type;
  while (reader.next(name, type)) {
    // Links of every kind are never followed.
    if (type == DT_LNK) continue;
    if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) continue;
    if (!is_valid_utf8_name(name)) {
      ++unreadable_names;
      continue;
    }
    if (top && !include_trash && name == sync_texts::kTrashFolder) continue;
    if (type == DT_DIR) {
      if (!own_folder(rel_prefix, name)) subfolders.emplace_back(name);
      continue;
    }
    SeenFile f{std::string(name), {}};
    if (::fstatat(dir_fd, f.name.c_str(), &f.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(f.st.st_mode)) {
      if (!own_folder(rel_prefix, f.name)) subfolders.push_back(std::move(f.name));
    } else if (S_ISREG(f.st.st_mode) && !is_internal_name(f.name)) {
      files.push_back(std::move(f));
    }
  }
  if (!subfolders.empty()) {
    {
      std::lock_guard lock(mu);
      // Pushed last first, so one thread walks them in the order they were read.
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        std::string rel = rel_prefix + *it + "/";
        pending.push_back(PendingFolder{fd, std::move(*it), std::move(rel)});
      }
    }
    more.notify_all();
  }
  if (unreadable_names > 0) {
    std::fprintf(stderr, sync_texts::kNamesNotUtf8LeftOut, unreadable_names, (folder_path + "/" + rel_prefix).c_str());
  }

  std::vector<FileEntry> entries(files.size());
  std::vector<HashJob> jobs;
  std::string key;
  {
    // One look into the cache for the whole folder.
    std::lock_guard lock(cache.mu);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const SeenFile& f = files[i];
      FileEntry& entry = entries[i];
      entry.size = static_cast<uint64_t>(f.st.st_size);
      key.assign(key_prefix).append(rel_prefix).append(f.name);
      auto it = cache.entries.find(key);
      if (it != cache.entries.end() && hash_cache_holds(it->second, f.st)) {
        entry.hash = it->second.hash;
      } else {
        jobs.push_back(HashJob{f.name, f.st, i, key});
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    SeenFile& f = files[i];
    FileEntry& entry = entries[i];
    entry.id.reserve(rel_prefix.size() + f.name.size());
    entry.id.append(rel_prefix).append(f.name);
    entry.updated_at = format_rfc3339_utc(f.st.st_mtim.tv_sec, static_cast<uint32_t>(f.st.st_mtim.tv_nsec));
    entry.name = std::move(f.name);
  }
  hash_all(dir_fd, jobs, entries);
  if (out.empty()) {
    out = std::move(entries);
  } else {
    out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
}

void Scan::hash_all(int dir_fd, std::vector<HashJob>& jobs, std::vector<FileEntry>& entries) {
  if (jobs.size() < kParallelHashFrom) {
    for (const HashJob& job : jobs) hash_one(dir_fd, job, entries);
    return;
  }
  // Each job fills its own entry; the entries are not moved meanwhile.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) hash_one(dir_fd, jobs[i], entries);
  };
  const unsigned threads = std::min<std::size_t>(kHashThreads, jobs.size() / (kParallelHashFrom / kHashThreads));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

// Leaves the entry's hash empty when the file cannot be read: it is then left out.
void Scan::hash_one(int dir_fd, const HashJob& job, std::vector<FileEntry>& entries) {
  UniqueFd path_fd(::openat(dir_fd, job.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat now;
  if (!path_fd.valid() || ::fstat(path_fd.get(), &now) != 0 || !S_ISREG(now.st_mode)) return;
  auto fd = reopen_path_fd(path_fd.get(), O_RDONLY);
  if (!fd) return;
  // Only the bytes the listing reports: a file that keeps growing (a log, a
  // download by another program) must not keep the listing from answering.
  auto hash = hasher(fd->get(), static_cast<uint64_t>(job.st.st_size));
  if (!hash) return;
  ++files_hashed;
  FileEntry& entry = entries[job.entry];
  entry.hash = std::move(*hash);
  struct stat after;
  // A file that changed while it was read keeps no cache entry.
  if (::fstat(fd->get(), &after) == 0 && same_version(job.st, after)) {
    std::lock_guard lock(cache.mu);
    cache.entries[job.key] = hash_cache_entry(entry.hash, job.st);
    hashed = true;
  }
}

}  // namespace

const FileHasher& sha256_file_hasher() {
  static const FileHasher hasher = [](int fd, uint64_t size) { return sha256_fd_hex(fd, size); };
  return hasher;
}

json file_entry_json(const FileEntry& e) {
  return json{{"id", e.id}, {"name", e.name}, {"size", e.size}, {"updatedAt", e.updated_at}, {"hash", e.hash}};
}

std::vector<FileEntry> list_folder(HashCacheState& cache, const std::string& folder_path, bool include_trash,
                                   const FileHasher& hasher) {
  struct stat st;
  if (::stat(folder_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::vector<std::string> own = own_data_below(folder_path);
  // A folder inside the program's own holds nothing to sync.
  if (is_all_own(own)) return {};
  UniqueFd fd(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return {};

  const std::string trimmed = trim_trailing_separators(strip_verbatim_prefix(folder_path));
  const std::string prefix = trimmed + "/";
  load_folder_hashes(cache, prefix);
  Scan scan{cache, hasher, include_trash, prefix, trimmed, std::move(own)};
  scan.walk(std::move(fd));
  std::vector<FileEntry> entries = std::move(scan.results[0]);
  for (std::size_t t = 1; t < scan.results.size(); ++t) {
    entries.insert(entries.end(), std::make_move_iterator(scan.results[t].begin()),
                   std::make_move_iterator(scan.results[t].end()));
  }

  // Cache entries of files the scan did not see go; unreadable files count as seen.
  std::unordered_set<std::string_view> seen;
  seen.reserve(entries.size());
  for (const FileEntry& e : entries) seen.insert(e.id);
  const std::string trash_prefix = prefix + sync_texts::kTrashFolder + "/";
  bool changed;
  {
    std::lock_guard lock(cache.mu);
    changed = scan.hashed;
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
      const std::string& key = it->first;
      const bool unvisited_trash = !include_trash && key.starts_with(trash_prefix);
      if (!unvisited_trash && key.starts_with(prefix) &&
          !seen.contains(std::string_view(key).substr(prefix.size()))) {
        it = cache.entries.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  if (changed) folder_hashes_changed(cache, prefix);
  if (const std::size_t n = scan.files_hashed; n > 0) std::fprintf(stderr, sync_texts::kFilesHashed, n, trimmed.c_str());
  // Unreadable files are left out silently.
  std::erase_if(entries, [](const FileEntry& e) { return e.hash.empty(); });
  return entries;
}

Result<json> get_files(HashCacheState& cache, const std::string& folder_path, bool include_trash) {
  std::vector<FileEntry> entries = list_folder(cache, folder_path, include_trash);
  json out = json::array();
  auto& array = out.get_ref<json::array_t&>();
  array.reserve(entries.size());
  // Built in place with the entries' texts moved in: a listing of many files
  // spends more on its answer than on looking at the disk.
  for (FileEntry& e : entries) {
    json entry(json::value_t::object);
    auto& fields = entry.get_ref<json::object_t&>();
    fields.emplace("id", std::move(e.id));
    fields.emplace("name", std::move(e.name));
    fields.emplace("size", e.size);
    fields.emplace("updatedAt", std::move(e.updated_at));
    fields.emplace("hash", std::move(e.hash));
    array.push_back(std::move(entry));
  }
  return out;
}

Result<json> hash_file(HashCacheState& cache, const std::string& folder_path, const std::string& relative_path,
                       const FileHasher& hasher) {
  auto p = resolve_and_open(folder_path, relative_path);
  if (!p && p.error() == sync_texts::kOwnData) return json(nullptr);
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
  auto hash = hasher((*fd)->get(), static_cast<uint64_t>(before.st_size));
  if (!hash) return json(nullptr);
  if (::fstat((*fd)->get(), &after) == 0 && same_version(before, after)) {
    {
      std::lock_guard lock(cache.mu);
      cache.entries[strip_verbatim_prefix(p->resolved.path)] = hash_cache_entry(*hash, after);
    }
    folder_hashes_changed(cache, trim_trailing_separators(strip_verbatim_prefix(folder_path)) + "/");
  }
  return json(*hash);
}

}  // namespace nuvok
