#include "sync_files/beneath_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace {

std::string join(const Names& names, std::size_t count) {
  if (count == 0) return ".";
  std::string s;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += '/';
    s += names[i];
  }
  return s;
}

bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

Error error_for(int err) {
  // Resolution tried to leave the folder.
  if (err == EXDEV) return make_error(sync_texts::kPathTraversal);
  return make_error(os_error_text(err));
}

}  // namespace

Result<UniqueFd> reopen_path_fd(int path_fd, int flags) {
  std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  UniqueFd fd(::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return make_error(last_os_error_text());
  return fd;
}

Result<OpenedPath> resolve_and_open(const std::string& folder, const std::string& relative) {
  auto resolved = resolve_in_root(folder, relative);
  if (!resolved) return make_error(resolved.error());
  OpenedPath out{std::move(*resolved), std::nullopt};
  if (!out.resolved.root_missing()) {
    if (auto root = BeneathRoot::open(out.resolved.root)) out.root.emplace(std::move(*root));
  }
  return out;
}

Result<BeneathRoot> BeneathRoot::open(const std::filesystem::path& root) {
  UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return make_error(last_os_error_text());
  return BeneathRoot(std::move(fd));
}

int BeneathRoot::open_beneath(const std::string& rel, int flags, unsigned mode, bool no_symlinks) const {
  struct open_how how {};
  // openat2 refuses flags that O_PATH does not take.
  const int extra = (flags & O_PATH) ? O_CLOEXEC : (O_CLOEXEC | O_NOCTTY);
  how.flags = static_cast<uint64_t>(flags | extra);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (no_symlinks ? RESOLVE_NO_SYMLINKS : 0);
  for (;;) {
    long fd = ::syscall(SYS_openat2, fd_.get(), rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

Result<std::optional<struct stat>> BeneathRoot::lstat(const Names& names) const {
  UniqueFd fd(open_beneath(join(names, names.size()), O_PATH | O_NOFOLLOW, 0, false));
  if (!fd.valid()) {
    if (is_missing(errno)) return std::optional<struct stat>();
    return error_for(errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return make_error(last_os_error_text());
  return std::optional<struct stat>(st);
}

Result<std::optional<UniqueFd>> BeneathRoot::open_regular_for_read(const Names& names) const {
  UniqueFd fd(open_beneath(join(names, names.size()), O_PATH | O_NOFOLLOW, 0, false));
  if (!fd.valid()) {
    if (is_missing(errno)) return std::optional<UniqueFd>();
    return error_for(errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return make_error(last_os_error_text());
  if (!S_ISREG(st.st_mode)) return std::optional<UniqueFd>();
  auto real = reopen_path_fd(fd.get(), O_RDONLY);
  if (!real) return make_error(real.error());
  return std::optional<UniqueFd>(std::move(*real));
}

Result<UniqueFd> BeneathRoot::open_regular_for_write(const Names& names) const {
  const std::string rel = join(names, names.size());
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(open_beneath(rel, O_PATH | O_NOFOLLOW, 0, false));
    if (fd.valid()) {
      struct stat st;
      if (::fstat(fd.get(), &st) != 0) return make_error(last_os_error_text());
      if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
      if (S_ISLNK(st.st_mode)) return make_error(os_error_text(ELOOP));
      if (!S_ISREG(st.st_mode)) return make_error(os_error_text(EINVAL));
      return reopen_path_fd(fd.get(), O_WRONLY);
    }
    if (errno != ENOENT) return error_for(errno);
    UniqueFd created(open_beneath(rel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, false));
    if (created.valid()) return created;
    if (errno != EEXIST) return error_for(errno);
    // Someone created it in between: look again.
  }
  return make_error(os_error_text(EEXIST));
}

Status BeneathRoot::make_dirs(const Names& names) const {
  UniqueFd dir(::dup(fd_.get()));
  if (!dir.valid()) return make_error(last_os_error_text());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (::mkdirat(dir.get(), names[i].c_str(), 0777) != 0 && errno != EEXIST) return make_error(last_os_error_text());
    // Step by step, refusing links, so no step can leave the folder.
    UniqueFd next(open_beneath(join(names, i + 1), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0, true));
    if (!next.valid()) {
      if (errno == ELOOP || errno == EXDEV) {
        // An existing link to a folder inside is still fine to pass through.
        next = UniqueFd(open_beneath(join(names, i + 1), O_PATH | O_DIRECTORY, 0, false));
      }
      if (!next.valid()) return error_for(errno);
    }
    dir = std::move(next);
  }
  return {};
}

Result<BeneathRoot> BeneathRoot::open_sub(const Names& names, std::size_t count) const {
  auto fd = open_dir(names, count);
  if (!fd) return make_error(fd.error());
  return BeneathRoot(std::move(*fd));
}

Result<UniqueFd> BeneathRoot::open_dir(const Names& names, std::size_t count) const {
  UniqueFd fd(open_beneath(join(names, count), O_RDONLY | O_DIRECTORY, 0, false));
  if (!fd.valid()) return error_for(errno);
  return fd;
}

}  // namespace nuvok
