#include "sync_files/folder_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <vector>

#include "common/os_error.h"
#include "sync_files/own_data.h"

namespace nuvok {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// The watched folder itself also reports when it stops being at its path.
constexpr uint32_t kRootMask = (kWatchMask & ~IN_DONT_FOLLOW) | IN_DELETE_SELF | IN_MOVE_SELF;
// How long a folder moved away may wait for its new name before it counts as gone.
constexpr int kMovePairingMs = 50;
// How often the path is looked at: soon while the folder is away, and now and
// then while watched, as mounting over a folder sends it no event.
constexpr auto kAwayCheck = std::chrono::milliseconds(250);
constexpr auto kPresentCheck = std::chrono::seconds(2);

std::string join_rel(const std::string& base, const char* name) { return base.empty() ? name : base + "/" + name; }

}  // namespace

const char* change_kind_text(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Create: return "Create(Any)";
    case ChangeKind::Remove: return "Remove(Any)";
    case ChangeKind::Modify: return "Modify(Any)";
    case ChangeKind::RenameFrom: return "Modify(Name(From))";
    case ChangeKind::RenameTo: return "Modify(Name(To))";
  }
  return "Any";
}

FolderWatcher::FolderWatcher(std::string folder, Handler handler, std::vector<std::string> left_out, UniqueFd inotify,
                             UniqueFd wake)
    : folder_(std::move(folder)),
      handler_(std::move(handler)),
      left_out_(std::move(left_out)),
      inotify_(std::move(inotify)),
      wake_(std::move(wake)) {}

Result<std::shared_ptr<FolderWatcher>> FolderWatcher::start(const std::string& folder, Handler handler,
                                                             std::vector<std::string> left_out) {
  UniqueFd ino(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!ino.valid()) return make_error(last_os_error_text());
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) return make_error(last_os_error_text());
  int wd = ::inotify_add_watch(ino.get(), folder.c_str(), kRootMask);
  if (wd < 0) return make_error(last_os_error_text());
  std::shared_ptr<FolderWatcher> w(
      new FolderWatcher(folder, std::move(handler), std::move(left_out), std::move(ino), std::move(wake)));
  w->paths_[wd] = "";
  w->root_wd_ = wd;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    w->root_dev_ = st.st_dev;
    w->root_ino_ = st.st_ino;
  }
  // The tree below is walked on the watcher's own thread.
  w->thread_ = std::thread([raw = w.get()] { raw->run(); });
  return w;
}

FolderWatcher::~FolderWatcher() {
  stopping_ = true;
  uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

std::string FolderWatcher::full_path(const std::string& rel) const {
  if (rel.empty()) return folder_;
  if (!folder_.empty() && folder_.back() == '/') return folder_ + rel;
  return folder_ + "/" + rel;
}

void FolderWatcher::add_watch(const std::string& rel) {
  int wd = ::inotify_add_watch(inotify_.get(), full_path(rel).c_str(), kWatchMask);
  // Out of watches, or gone again: the page's periodic rescans cover it.
  if (wd >= 0) paths_[wd] = rel;
}

void FolderWatcher::report(ChangeKind kind, const std::string& rel) {
  try {
    handler_(FolderChange{kind, full_path(rel)});
  } catch (const std::exception&) {
    // A failure to report one change must not end the watcher's thread.
  }
}

void FolderWatcher::watch_tree(const std::string& top, bool announce) {
  // Folders still to visit, kept here rather than on the stack: a tree of any
  // depth is walked (as far as its paths can be opened).
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    if (stopping_) return;
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    if (!rel.empty()) add_watch(rel);
    DIR* dir = ::opendir(full_path(rel).c_str());
    if (!dir) continue;
    std::vector<std::string> subfolders;
    while (dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!left_out_.empty() && is_below_any(join_rel(rel, e->d_name), left_out_)) continue;
      // Entries made in a new folder before its watch existed.
      if (announce) report(ChangeKind::Create, join_rel(rel, e->d_name));
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) subfolders.push_back(join_rel(rel, e->d_name));
    }
    ::closedir(dir);
    // Last first, so they are visited in the order they were read.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
}

void FolderWatcher::rename_tree(const std::string& from, const std::string& to) {
  const std::string prefix = from + "/";
  for (auto& [wd, rel] : paths_) {
    if (rel == from) {
      rel = to;
    } else if (rel.starts_with(prefix)) {
      rel = to + rel.substr(from.size());
    }
  }
}

std::vector<int> FolderWatcher::watches_below(const std::string& rel) const {
  const std::string prefix = rel + "/";
  std::vector<int> wds;
  for (const auto& [wd, path] : paths_) {
    if (path == rel || path.starts_with(prefix)) wds.push_back(wd);
  }
  return wds;
}

void FolderWatcher::forget_watches(const std::vector<int>& wds) {
  for (int wd : wds) {
    if (paths_.erase(wd)) ::inotify_rm_watch(inotify_.get(), wd);
  }
}

void FolderWatcher::lose_root() {
  for (const auto& [wd, rel] : paths_) ::inotify_rm_watch(inotify_.get(), wd);
  paths_.clear();
  pending_moves_.clear();
  root_wd_ = -1;
}

void FolderWatcher::check_root() {
  struct stat st;
  const bool present = ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (root_wd_ >= 0 && present && st.st_dev == root_dev_ && st.st_ino == root_ino_) return;
  if (root_wd_ >= 0) lose_root();
  if (!present) return;
  // Never made here: only a folder put back at the path is watched again.
  int wd = ::inotify_add_watch(inotify_.get(), folder_.c_str(), kRootMask);
  if (wd < 0) return;
  paths_[wd] = "";
  root_wd_ = wd;
  root_dev_ = st.st_dev;
  root_ino_ = st.st_ino;
  watch_tree("", false);
  // What changed while it was away is found by the page's rescan this prompts.
  report(ChangeKind::Modify, "");
}

void FolderWatcher::handle_buffer(const char* data, std::size_t size) {
  for (std::size_t off = 0; off < size;) {
    const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
    off += sizeof(inotify_event) + ev->len;
    if (ev->mask & IN_Q_OVERFLOW) {
      // Changes were lost; at least make sure every folder is watched again.
      check_root();
      if (root_wd_ >= 0) watch_tree("", false);
      continue;
    }
    if (root_wd_ >= 0 && ev->wd == root_wd_ && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
      // The folder left its path; what happens inside it now is no longer ours.
      lose_root();
      continue;
    }
    if (ev->mask & IN_IGNORED) {
      paths_.erase(ev->wd);
      continue;
    }
    auto it = paths_.find(ev->wd);
    // Events about a watched folder itself arrive with a name at its parent.
    if (it == paths_.end() || ev->len == 0 || ev->name[0] == 0) continue;
    const std::string rel = join_rel(it->second, ev->name);
    if (!left_out_.empty() && is_below_any(rel, left_out_)) continue;
    const bool is_dir = ev->mask & IN_ISDIR;

    ChangeKind kind;
    if (ev->mask & IN_CREATE) {
      kind = ChangeKind::Create;
    } else if (ev->mask & IN_DELETE) {
      kind = ChangeKind::Remove;
    } else if (ev->mask & IN_MOVED_FROM) {
      kind = ChangeKind::RenameFrom;
      if (is_dir) pending_moves_[ev->cookie] = PendingMove{rel, watches_below(rel)};
    } else if (ev->mask & IN_MOVED_TO) {
      kind = ChangeKind::RenameTo;
      if (is_dir) {
        auto moved = pending_moves_.find(ev->cookie);
        if (moved != pending_moves_.end()) {
          rename_tree(moved->second.rel, rel);
          pending_moves_.erase(moved);
        } else {
          watch_tree(rel, false);  // moved in from outside
        }
      }
    } else if (ev->mask & (IN_MODIFY | IN_ATTRIB)) {
      kind = ChangeKind::Modify;
    } else {
      continue;
    }
    report(kind, rel);
    if (kind == ChangeKind::Create && is_dir) watch_tree(rel, true);
  }
}

void FolderWatcher::run() {
  watch_tree("", false);
  alignas(inotify_event) char buffer[64 * 1024];
  using Clock = std::chrono::steady_clock;
  auto next_check = Clock::now() + kPresentCheck;
  while (!stopping_) {
    const auto now = Clock::now();
    if (now >= next_check) {
      check_root();
      next_check = now + (root_wd_ < 0 ? kAwayCheck : kPresentCheck);
    }
    const int until_check =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_check - Clock::now()).count());
    // Folders moved away wait briefly for the other half of their rename.
    const int timeout = pending_moves_.empty() ? until_check : std::min(until_check, kMovePairingMs);
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int rc = ::poll(fds, 2, std::max(timeout, 0));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (rc == 0 && timeout < kMovePairingMs) continue;  // only the path is due for a look
    if (rc == 0) {
      for (auto& [cookie, move] : pending_moves_) forget_watches(move.watches);
      pending_moves_.clear();
      continue;
    }
    ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n <= 0) continue;
    for (auto& [cookie, move] : pending_moves_) move.seen_one_more_batch = true;
    handle_buffer(buffer, static_cast<std::size_t>(n));
    // A move that stayed unpaired across a whole further batch left the tree.
    for (auto it = pending_moves_.begin(); it != pending_moves_.end();) {
      if (it->second.seen_one_more_batch) {
        forget_watches(it->second.watches);
        it = pending_moves_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace nuvok
