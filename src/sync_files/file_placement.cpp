#include "sync_files/file_placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string_view>

#include "common/os_error.h"
#include "common/sha256.h"
#include "sync_files/beneath_root.h"
#include "sync_files/rename_no_replace.h"
#include "sync_files/durable_io.h"
#include "sync_files/path_confinement.h"
#include "sync_files/reserved_names.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

Names parent_of(const Names& names) { return Names(names.begin(), names.end() - 1); }

// The hash of a regular file in `dir`; an empty text when there is none.
Result<std::string> hash_regular(const BeneathRoot& dir, const Names& name) {
  auto fd = dir.open_regular_for_read(name);
  if (!fd) return make_error(fd.error());
  if (!*fd) return std::string();
  return sha256_fd_hex((*fd)->get());
}

enum class Swap { Placed, TargetChanged, Unsupported };

// Where the version replaced goes instead of being deleted: a name beneath
// the sync folder, its folders made when it is moved there.
struct KeepAt {
  const BeneathRoot& root;
  Names names;

  // The file `name` of `dir` moved there, never over a file there.
  Status take(int dir, const char* name) const {
    if (Status s = root.make_dirs(parent_of(names)); !s) return s;
    auto to = root.open_dir(names, names.size() - 1);
    if (!to) return make_error(to.error());
    const NoReplaceMove moved = rename_no_replace(dir, name, to->get(), names.back().c_str());
    if (moved == NoReplaceMove::TargetTaken) return make_error(os_error_text(EEXIST));
    if (moved != NoReplaceMove::Moved) return make_error(last_os_error_text());
    (void)sync_fd(to->get());
    return {};
  }
};

// The partial file and its target change names in one step, then the version
// taken out is checked. A user's save up to that step is in what was taken
// out, so a check before a rename cannot miss it: anything but the expected
// version is swapped back, the download stays its partial file. A save that
// lands on the download while the version taken out is checked is newer than
// that version: it is swapped to the path again, and the partial file then
// holds the older save, which the caller keeps (it is not the download).
Result<Swap> swap_in_checked(const BeneathRoot& dir, const Names& part, const Names& target, const std::string& expected,
                             const std::string& download, const std::function<void()>& after_swap,
                             const std::optional<KeepAt>& keep) {
  const char* from = part.front().c_str();
  const char* to = target.front().c_str();
  {
    // Nothing (or no plain file) to replace: the pull was decided on a file that is gone.
    auto fd = dir.open_regular_for_read(target);
    if (!fd) return make_error(fd.error());
    if (!*fd) return Swap::TargetChanged;
  }
  if (::renameat2(dir.fd(), from, dir.fd(), to, RENAME_EXCHANGE) != 0) {
    if (errno == ENOENT) return Swap::TargetChanged;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return Swap::Unsupported;
    return make_error(last_os_error_text());
  }
  if (after_swap) after_swap();
  auto taken_out = hash_regular(dir, part);
  if (taken_out && *taken_out == expected) {
    if (!keep) {
      ::unlinkat(dir.fd(), from, 0);
      return Swap::Placed;
    }
    Status kept = keep->take(dir.fd(), from);
    if (kept) return Swap::Placed;
    // It cannot be kept: it goes back, and the download waits in its partial file.
    (void)::renameat2(dir.fd(), from, dir.fd(), to, RENAME_EXCHANGE);
    return make_error(kept.error());
  }
  if (::renameat2(dir.fd(), from, dir.fd(), to, RENAME_EXCHANGE) != 0) {
    // The download was removed meanwhile: what was taken out goes back, unless a file was made there since.
    if (errno != ENOENT || ::renameat2(dir.fd(), from, dir.fd(), to, RENAME_NOREPLACE) != 0) return make_error(last_os_error_text());
  } else {
    auto swapped_back = hash_regular(dir, part);
    if (swapped_back && !swapped_back->empty() && *swapped_back != download) {
      (void)::renameat2(dir.fd(), from, dir.fd(), to, RENAME_EXCHANGE);
    }
  }
  if (!taken_out) return make_error(taken_out.error());
  return Swap::TargetChanged;
}

}  // namespace

// The partial file lies beside its target: one folder opened beneath the sync
// folder, and every step a single name in it.
Result<PlaceResult> place_file(HashCacheState& cache, const Placement& p) {
  if (p.part == p.target) return make_error(sync_texts::kPlacementSamePath);
  auto part = resolve_in_root(p.folder, p.part);
  if (!part) return make_error(part.error());
  auto target = resolve_in_root(p.folder, p.target);
  if (!target) return make_error(target.error());
  if (part->root_missing()) return make_error(os_error_text(ENOENT));
  if (part->below_root.empty() || target->below_root.empty()) return make_error(sync_texts::kPlacementNotBeside);
  const Names parent = parent_of(target->below_root);
  if (parent_of(part->below_root) != parent) return make_error(sync_texts::kPlacementNotBeside);
  auto root = BeneathRoot::open(target->root);
  if (!root) return make_error(root.error());
  if (Status s = root->make_dirs(parent); !s) return make_error(s.error());
  auto dir = root->open_sub(target->below_root, parent.size());
  if (!dir) return make_error(dir.error());
  const Names part_name{part->below_root.back()};
  const Names target_name{target->below_root.back()};
  std::optional<KeepAt> keep;
  if (p.keep) {
    auto at = resolve_in_root(p.folder, *p.keep);
    if (!at) return make_error(at.error());
    if (at->below_root.empty() || at->below_root == target->below_root || at->below_root == part->below_root) {
      return make_error(sync_texts::kPlacementKeepPath);
    }
    keep.emplace(KeepAt{*root, at->below_root});
  }

  std::string computed;
  // The partial file, open: once renamed it is the file placed.
  UniqueFd placed;
  struct stat hashed {};
  if (p.write) {
    auto fd = dir->open_regular_for_write(part_name);
    if (!fd) return make_error(fd.error());
    if (::ftruncate(fd->get(), static_cast<off_t>(p.size)) != 0) return make_error(last_os_error_text());
    if (Status s = write_all(fd->get(), p.data, p.size); !s) return make_error(s.error());
    if (::fstat(fd->get(), &hashed) != 0) return make_error(last_os_error_text());
    computed = sha256_hex(std::string_view(reinterpret_cast<const char*>(p.data), p.size));
    if (computed != p.hash) return PlaceResult{PlaceOutcome::HashMismatch, computed};
    // The new content reaches the disk before its name does.
    if (Status s = sync_fd(fd->get()); !s) return make_error(s.error());
    placed = std::move(*fd);
  } else {
    auto fd = dir->open_regular_for_read(part_name);
    if (!fd) return make_error(fd.error());
    if (!*fd) return make_error(sync_texts::kPlacementNoPart);
    if (::fstat((*fd)->get(), &hashed) != 0) return make_error(last_os_error_text());
    auto h = sha256_fd_hex((*fd)->get());
    if (!h) return make_error(h.error());
    computed = *h;
    if (computed != p.hash) return PlaceResult{PlaceOutcome::HashMismatch, computed};
    if (Status s = sync_fd((*fd)->get()); !s) return make_error(s.error());
    placed = std::move(**fd);
  }

  const char* from = part_name.front().c_str();
  const char* to = target_name.front().c_str();
  if (p.expected) {
    auto swapped = swap_in_checked(*dir, part_name, target_name, *p.expected, computed, p.after_swap, keep);
    if (!swapped) return make_error(swapped.error());
    if (*swapped == Swap::TargetChanged) return PlaceResult{PlaceOutcome::TargetChanged, computed};
    if (*swapped == Swap::Unsupported) {
      // A file system without exchange: the check and the rename are two steps.
      auto now = hash_regular(*dir, target_name);
      if (!now) return make_error(now.error());
      if (*now != *p.expected) return PlaceResult{PlaceOutcome::TargetChanged, computed};
      if (keep) {
        // The version to keep is moved first, and the download goes only where nothing is then.
        if (Status s = keep->take(dir->fd(), to); !s) return make_error(s.error());
        const NoReplaceMove moved = rename_no_replace(dir->fd(), from, dir->fd(), to);
        if (moved == NoReplaceMove::TargetTaken) return PlaceResult{PlaceOutcome::TargetChanged, computed};
        if (moved != NoReplaceMove::Moved) return make_error(last_os_error_text());
      } else if (::renameat(dir->fd(), from, dir->fd(), to) != 0) {
        return make_error(last_os_error_text());
      }
    }
  } else if (auto moved = rename_no_replace(dir->fd(), from, dir->fd(), to); moved != NoReplaceMove::Moved) {
    // With nothing expected there, a file made a moment ago is not replaced.
    if (moved == NoReplaceMove::TargetTaken) return PlaceResult{PlaceOutcome::TargetChanged, computed};
    return make_error(last_os_error_text());
  }
  (void)sync_fd(dir->fd());
  // The file placed is the one just hashed, unless something wrote to it since.
  // Remembered only under the key the folder's listings use (the folder given
  // as its real path), where a listing also drops it once the file is gone.
  std::string folder = strip_verbatim_prefix(std::filesystem::path(p.folder));
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  HashCacheEntry entry = hash_cache_entry(computed, hashed);
  struct stat now;
  const bool unchanged = folder == strip_verbatim_prefix(target->root) && ::fstat(placed.get(), &now) == 0 &&
                         hash_cache_holds(entry, now);
  {
    std::lock_guard lock(cache.mu);
    if (unchanged) {
      cache.entries[strip_verbatim_prefix(target->path)] = std::move(entry);
    } else {
      cache.entries.erase(strip_verbatim_prefix(target->path));
    }
  }
  if (unchanged) folder_hashes_changed(cache, folder + "/");
  return PlaceResult{PlaceOutcome::Placed, computed};
}

}  // namespace nuvok
