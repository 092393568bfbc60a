// A recursive folder watcher on inotify: one instance and one thread per
// watched folder. Sub-folders are watched as they appear, including those
// moved in; entries made in a new folder before its watch existed are reported
// as created; renamed folders keep reporting under their new names. A watched
// folder that goes away (removed, moved off, unmounted) is watched again when
// it is back at its path, which is reported as a change of the folder itself.
// Folders named as left out (the program's own) are neither watched nor reported.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "sync_files/unique_fd.h"

namespace nuvok {

enum class ChangeKind { Create, Remove, Modify, RenameFrom, RenameTo };

// "Create(Any)", "Remove(Any)", "Modify(Any)", "Modify(Name(From))", "Modify(Name(To))".
const char* change_kind_text(ChangeKind kind);

struct FolderChange {
  ChangeKind kind;
  std::string path;  // the watched folder path joined with the entry's relative path
};

class FolderWatcher {
 public:
  // Called on the watcher's thread once per change.
  using Handler = std::function<void(const FolderChange&)>;

  // Starts watching `folder` and everything below it but `left_out` (relative,
  // "/"-separated folders). Fails with the system error text when the folder
  // cannot be watched.
  static Result<std::shared_ptr<FolderWatcher>> start(const std::string& folder, Handler handler,
                                                      std::vector<std::string> left_out = {});
  ~FolderWatcher();  // stops the thread and waits for it

  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

 private:
  FolderWatcher(std::string folder, Handler handler, std::vector<std::string> left_out, UniqueFd inotify,
                UniqueFd wake);
  void run();
  // Watches `rel` and every folder below it; `announce` reports what it finds
  // as created (for a folder that was just made).
  void watch_tree(const std::string& rel, bool announce);
  void report(ChangeKind kind, const std::string& rel);
  void add_watch(const std::string& rel);
  void handle_buffer(const char* data, std::size_t size);
  void rename_tree(const std::string& from, const std::string& to);
  std::vector<int> watches_below(const std::string& rel) const;
  void forget_watches(const std::vector<int>& wds);
  std::string full_path(const std::string& rel) const;
  // Drops every watch: the folder is no longer the one at its path.
  void lose_root();
  // Makes the watches follow whatever folder is at the path now.
  void check_root();


  std::string folder_;
  Handler handler_;
  const std::vector<std::string> left_out_;
  UniqueFd inotify_;
  UniqueFd wake_;
  std::atomic<bool> stopping_{false};
  int root_wd_ = -1;  // -1 while no folder is watched at the path
  dev_t root_dev_ = 0;
  ino_t root_ino_ = 0;
  std::unordered_map<int, std::string> paths_;  // watch descriptor -> relative folder ("" = root)
  struct PendingMove {
    std::string rel;
    std::vector<int> watches;
    bool seen_one_more_batch = false;
  };
  std::unordered_map<uint32_t, PendingMove> pending_moves_;  // cookie -> folder moved away
  std::thread thread_;
};

}  // namespace nuvok
