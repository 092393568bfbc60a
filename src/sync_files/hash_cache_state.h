// Remembered file hashes, by absolute file path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace nuvok {

// A hash holds while the file keeps its size, modification time and inode.
struct HashCacheEntry {
  std::string hash;  // lowercase hexadecimal SHA-256
  uint64_t size = 0;
  int64_t modified_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
};

// The entry for a file with this hash, as it stands now.
inline HashCacheEntry hash_cache_entry(std::string hash, const struct stat& st) {
  return HashCacheEntry{std::move(hash), static_cast<uint64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                        static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
}

// Whether the entry's hash is still that of the file as it stands now.
inline bool hash_cache_holds(const HashCacheEntry& e, const struct stat& st) {
  const HashCacheEntry now = hash_cache_entry({}, st);
  return !e.hash.empty() && e.size == now.size && e.modified_ns == now.modified_ns && e.inode == now.inode &&
         e.device == now.device;
}

class HashCacheFiles;

struct HashCacheState {
  HashCacheState();
  ~HashCacheState();
  std::mutex mu;
  std::unordered_map<std::string, HashCacheEntry> entries;
  // Where each folder's entries are kept between runs; null: in memory only.
  std::unique_ptr<HashCacheFiles> files;
};

// The folder's kept entries join the cache, the first time it is listed. `folder_prefix`: its path and "/".
void load_folder_hashes(HashCacheState& cache, const std::string& folder_prefix);
// The folder's entries changed: what is kept of them is written again soon.
void folder_hashes_changed(HashCacheState& cache, const std::string& folder_prefix);

}  // namespace nuvok
