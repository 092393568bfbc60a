#include "sync_files/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace nuvok {

std::optional<NoReplaceMove> move_by_link(int from_dir, const char* from, int to_dir, const char* to) {
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) {
    if (errno == EEXIST) return NoReplaceMove::TargetTaken;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return std::nullopt;
    return NoReplaceMove::Failed;
  }
  // The content is at its new name now; an old name that cannot go is a second name of it, not a loss.
  (void)::unlinkat(from_dir, from, 0);
  return NoReplaceMove::Moved;
}

NoReplaceMove rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return NoReplaceMove::Moved;
  if (errno == EEXIST) return NoReplaceMove::TargetTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return NoReplaceMove::Failed;
  if (auto linked = move_by_link(from_dir, from, to_dir, to)) return *linked;
  struct stat st;
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return NoReplaceMove::TargetTaken;
  if (errno != ENOENT) return NoReplaceMove::Failed;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? NoReplaceMove::Moved : NoReplaceMove::Failed;
}

}  // namespace nuvok
