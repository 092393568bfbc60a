// Each folder's remembered hashes kept in a file of its own in the program's
// cache, so a restart does not read and hash every file of a large folder
// again. Loaded the first time the folder is listed, written in the
// background a little after its entries change. A file that is damaged, cut
// short or made for another folder is ignored: the folder is hashed afresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sync_files/hash_cache_state.h"

namespace nuvok {

class HashCacheFiles {
 public:
  // `dir` is made when first written to.
  HashCacheFiles(HashCacheState& owner, std::string dir);
  // Writes what waits.
  ~HashCacheFiles();
  HashCacheFiles(const HashCacheFiles&) = delete;
  HashCacheFiles& operator=(const HashCacheFiles&) = delete;

  // The folder's kept entries join the cache (once per folder; entries the
  // cache already holds stay). `folder_prefix`: the folder's path and "/".
  void load(const std::string& folder_prefix);
  // The folder's entries changed: its file is written again soon.
  void changed(const std::string& folder_prefix);
  // Writes what waits now.
  void flush();
  // The file that keeps a folder's entries.
  std::string file_for(const std::string& folder_prefix) const;

 private:
  bool kept_apart(const std::string& folder_prefix) const;
  void run();
  void write(const std::string& folder_prefix);

  HashCacheState& owner_;
  const std::string dir_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::set<std::string> loaded_;
  std::set<std::string> dirty_;
  bool stopping_ = false;
  std::chrono::milliseconds spacing_;
  std::thread writer_;
  std::mutex write_mu_;  // one write of a file at a time
};

// Keeps the cache's folders in files under `dir` from now on.
void keep_hash_cache_in(HashCacheState& cache, const std::string& dir);

}  // namespace nuvok
