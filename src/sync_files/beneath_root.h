// File operations that resolve names strictly beneath an open sync folder, so a
// folder swapped for a link between the check and the use cannot lead outside.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "sync_files/path_confinement.h"
#include "sync_files/unique_fd.h"

namespace nuvok {

using Names = std::vector<std::string>;

class BeneathRoot {
 public:
  // `root` should be canonical.
  static Result<BeneathRoot> open(const std::filesystem::path& root);

  // Metadata of the entry, its final name not followed; nullopt when missing.
  Result<std::optional<struct stat>> lstat(const Names& names) const;
  // A regular file opened for reading; nullopt when missing or anything but a
  // regular file (FIFOs, sockets and devices are never opened).
  Result<std::optional<UniqueFd>> open_regular_for_read(const Names& names) const;
  // A regular file opened for writing, created when missing, never truncated.
  Result<UniqueFd> open_regular_for_write(const Names& names) const;
  // Creates every name as a folder where missing.
  Status make_dirs(const Names& names) const;
  // The folder made of the first `count` names (the root itself for 0), open
  // for reading so it can be listed and flushed.
  Result<UniqueFd> open_dir(const Names& names, std::size_t count) const;

  // The folder made of the first `count` names as a root of its own; its
  // descriptor is open for reading, so the folder can also be flushed.
  Result<BeneathRoot> open_sub(const Names& names, std::size_t count) const;

  int fd() const { return fd_.get(); }

 private:
  explicit BeneathRoot(UniqueFd fd) : fd_(std::move(fd)) {}
  int open_beneath(const std::string& rel, int flags, unsigned mode, bool no_symlinks) const;
  UniqueFd fd_;
};

// A relative path resolved in its sync folder, with the folder opened for
// beneath-root access; no `root` when the folder is missing or cannot be
// opened, so nothing can be found there.
struct OpenedPath {
  ResolvedPath resolved;
  std::optional<BeneathRoot> root;
  const Names& names() const { return resolved.below_root; }
};
Result<OpenedPath> resolve_and_open(const std::string& folder, const std::string& relative);

// Reopens an O_PATH descriptor of a regular file with real access.
Result<UniqueFd> reopen_path_fd(int path_fd, int flags);

}  // namespace nuvok
