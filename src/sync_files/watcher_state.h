// Running folder watchers, by folder path exactly as the page gave it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nuvok {

class FolderWatcher;

struct WatcherState {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<FolderWatcher>> watchers;
};

}  // namespace nuvok
