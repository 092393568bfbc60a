#include "sync_files/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "common/base64.h"
#include "common/os_error.h"
#include "sync_files/beneath_root.h"
#include "sync_files/durable_io.h"
#include "sync_files/file_copy.h"
#include "sync_files/path_confinement.h"
#include "sync_files/rename_no_replace.h"
#include "sync_files/reserved_names.h"
#include "sync_files/texts.h"

namespace nuvok {
namespace fs = std::filesystem;

namespace {

Error last_error() { return make_error(last_os_error_text()); }

// A folder that cannot be seen is made (with its parents) only when asked
// for; otherwise it is a sync folder away, and refused.
Status ensure_folder(const std::string& folder, bool create_missing) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return {};
  if (!create_missing) return make_error(sync_texts::kSyncFolderMissing + folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(os_error_text(ec));
  return {};
}

Status seek_to(int fd, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return make_error(os_error_text(EINVAL));
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

Names parent_names(const Names& names) { return Names(names.begin(), names.end() - (names.empty() ? 0 : 1)); }

// Existing entry (final name not followed), or nullopt; a missing folder holds nothing.
Result<std::optional<struct stat>> lstat_opened(const OpenedPath& p) {
  if (!p.root) return std::optional<struct stat>();
  return p.root->lstat(p.names());
}

}  // namespace

Result<std::optional<std::vector<uint8_t>>> read_file_chunk_bytes(const std::string& folder,
                                                                  const std::string& relative, uint64_t offset,
                                                                  uint64_t size) {
  using Chunk = std::optional<std::vector<uint8_t>>;
  auto p = resolve_and_open(folder, relative);
  // A peer that asks for the program's own files gets nothing.
  if (!p && p.error() == sync_texts::kOwnData) return Chunk();
  if (!p) return make_error(p.error());
  if (!p->root) return Chunk();
  auto fd = p->root->open_regular_for_read(p->names());
  if (!fd) return make_error(fd.error());
  if (!*fd) return Chunk();
  if (Status s = seek_to((*fd)->get(), offset); !s) return make_error(s.error());
  if (size > kMaxChunkSize) return make_error(sync_texts::kChunkTooLarge);
  std::vector<uint8_t> buffer(size);
  ssize_t n;
  do {
    n = ::read((*fd)->get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error();
  if (n == 0) return Chunk();
  buffer.resize(static_cast<std::size_t>(n));
  return Chunk(std::move(buffer));
}

Result<json> read_file_chunk(const std::string& folder, const std::string& relative, uint64_t offset, uint64_t size) {
  auto chunk = read_file_chunk_bytes(folder, relative, offset, size);
  if (!chunk) return make_error(chunk.error());
  if (!*chunk) return json(nullptr);
  return json(base64_encode((*chunk)->data(), (*chunk)->size()));
}

namespace {

// The chunk's file beneath the sync folder, its parent folders made. The sync
// folder itself is never made here: one that is missing (removed, moved away,
// its drive unmounted) must stay missing, or it would look like a folder
// whose files were all deleted.
struct ChunkTarget {
  BeneathRoot root;
  Names names;
};

Result<ChunkTarget> prepare_chunk_target(const std::string& folder, const std::string& relative) {
  auto r = resolve_in_root(folder, relative);
  if (!r) return make_error(r.error());
  if (r->root_missing()) return make_error(os_error_text(ENOENT));
  auto root = BeneathRoot::open(r->root);
  if (!root) return make_error(root.error());
  if (Status s = root->make_dirs(parent_names(r->below_root)); !s) return make_error(s.error());
  return ChunkTarget{std::move(*root), r->below_root};
}

// A file may grow only by what its file system has free: an announced total
// (or a chunk far past the end) must not make a sparse file of any size.
// Checked before the file is made, so a refusal leaves nothing behind.
Status check_room(const ChunkTarget& target, uint64_t reaches) {
  auto st = target.root.lstat(target.names);
  if (!st) return make_error(st.error());
  const uint64_t now = *st ? static_cast<uint64_t>((*st)->st_size) : 0;
  if (reaches <= now) return {};
  struct statvfs vfs;
  if (::fstatvfs(target.root.fd(), &vfs) != 0) return last_error();
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (reaches - now > free_bytes) return make_error(sync_texts::kNoRoomForFile + std::to_string(reaches) + " bytes");
  return {};
}

Status write_chunk_at(const ChunkTarget& target, uint64_t offset, const uint8_t* data, std::size_t size,
                      uint64_t total_size) {
  const uint64_t end = offset + size < offset ? UINT64_MAX : offset + size;
  if (Status s = check_room(target, std::max(end, offset == 0 ? total_size : 0)); !s) return s;
  auto fd = target.root.open_regular_for_write(target.names);
  if (!fd) return make_error(fd.error());
  // The first chunk gives the file its final length; a failure here is harmless.
  if (offset == 0 && total_size <= static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    (void)::ftruncate(fd->get(), static_cast<off_t>(total_size));
  }
  if (Status s = seek_to(fd->get(), offset); !s) return s;
  return write_all(fd->get(), data, size);
}

}  // namespace

Status write_file_chunk_bytes(const std::string& folder, const std::string& relative, uint64_t offset,
                              const uint8_t* data, std::size_t size, uint64_t total_size) {
  auto target = prepare_chunk_target(folder, relative);
  if (!target) return make_error(target.error());
  return write_chunk_at(*target, offset, data, size, total_size);
}

Result<json> write_file_chunk(const std::string& folder, const std::string& relative, uint64_t offset,
                              const std::string& base64_data, uint64_t total_size) {
  auto target = prepare_chunk_target(folder, relative);
  if (!target) return make_error(target.error());
  std::vector<uint8_t> bytes;
  if (Status s = base64_decode(base64_data, bytes); !s) return make_error(s.error());
  if (Status s = write_chunk_at(*target, offset, bytes.data(), bytes.size(), total_size); !s)
    return make_error(s.error());
  return json(true);
}

Result<json> delete_file(const std::string& folder, const std::string& relative) {
  auto p = resolve_and_open(folder, relative);
  if (!p) return make_error(p.error());
  auto st = lstat_opened(*p);
  if (!st) return make_error(st.error());
  if (!*st) return json(true);
  if (S_ISDIR((*st)->st_mode)) return make_error(sync_texts::kRefuseDeleteDirectory);

  const BeneathRoot& root = *p->root;
  const Names& names = p->names();
  auto parent = root.open_dir(names, names.size() - 1);
  if (!parent) return make_error(parent.error());
  // A link is removed itself; what it points to is never touched.
  if (::unlinkat(parent->get(), names.back().c_str(), 0) != 0) return last_error();

  std::unique_ptr<char, decltype(&std::free)> canonical_root(::realpath(folder.c_str(), nullptr), &std::free);
  if (!canonical_root) return last_error();
  // Remove folders the deletion left empty, up to but never including the sync folder.
  for (std::size_t depth = names.size() - 1; depth > 0; --depth) {
    auto above = root.open_dir(names, depth - 1);
    if (!above) break;
    if (::unlinkat(above->get(), names[depth - 1].c_str(), AT_REMOVEDIR) != 0) break;
  }
  return json(true);
}

Result<json> rename_file(HashCacheState& cache, const std::string& folder, const std::string& from,
                         const std::string& to, bool replace) {
  auto src = resolve_in_root(folder, from);
  if (!src) return make_error(src.error());
  auto dst = resolve_in_root(folder, to);
  if (!dst) return make_error(dst.error());
  // Without the sync folder there is no source to move.
  if (src->root_missing() || dst->root_missing()) return json(false);
  auto root = BeneathRoot::open(dst->root);
  if (!root) return make_error(root.error());
  if (Status s = root->make_dirs(parent_names(dst->below_root)); !s) return make_error(s.error());
  if (src->below_root.empty() || dst->below_root.empty()) return json(false);

  auto src_stat = root->lstat(src->below_root);
  if (!src_stat || !*src_stat) return json(false);
  auto dst_stat = root->lstat(dst->below_root);
  if (!dst_stat) return json(false);
  if (*dst_stat && S_ISDIR((*dst_stat)->st_mode)) return json(false);
  if (*dst_stat && !replace) return json(false);

  // The new content reaches the disk before its name does.
  if (S_ISREG((*src_stat)->st_mode)) {
    auto fd = root->open_regular_for_read(src->below_root);
    if (fd && *fd) (void)sync_fd((*fd)->get());
  }
  auto from_dir = root->open_dir(src->below_root, src->below_root.size() - 1);
  auto to_dir = root->open_dir(dst->below_root, dst->below_root.size() - 1);
  if (!from_dir || !to_dir) return json(false);
  const char* from_name = src->below_root.back().c_str();
  const char* to_name = dst->below_root.back().c_str();
  if (replace) {
    if (::renameat(from_dir->get(), from_name, to_dir->get(), to_name) != 0) return json(false);
  } else if (rename_no_replace(from_dir->get(), from_name, to_dir->get(), to_name) != NoReplaceMove::Moved) {
    // A file made at the target a moment ago stays.
    return json(false);
  }
  (void)sync_fd(to_dir->get());
  if (parent_names(src->below_root) != parent_names(dst->below_root)) (void)sync_fd(from_dir->get());

  const std::string from_key = strip_verbatim_prefix(src->path);
  const std::string to_key = strip_verbatim_prefix(dst->path);
  {
    std::lock_guard lock(cache.mu);
    auto node = cache.entries.extract(from_key);
    if (node.empty()) return json(true);
    HashCacheEntry moved = std::move(node.mapped());
    cache.entries.insert_or_assign(to_key, std::move(moved));
  }
  folder_hashes_changed(cache, strip_verbatim_prefix(src->root.string()) + "/");
  return json(true);
}

Result<json> copy_files_to_folder(const std::string& target_folder, const std::vector<std::string>& sources,
                                  bool create_missing) {
  if (Status s = ensure_folder(target_folder, create_missing); !s) return make_error(s.error());
  struct stat st;
  if (::stat(target_folder.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return make_error(sync_texts::kTargetNotDirectory);
  std::error_code ec;
  fs::path target = fs::canonical(target_folder, ec);
  if (ec) return make_error(os_error_text(ec));

  uint64_t copied = 0;
  for (const auto& source : sources) {
    if (::stat(source.c_str(), &st) != 0) continue;
    fs::path canonical_source = fs::canonical(source, ec);
    // Never into itself or one of its own sub-folders.
    if (!ec && path_starts_with(target, canonical_source)) continue;
    fs::path normal = fs::path(source).lexically_normal();
    if (normal.filename().empty()) normal = normal.parent_path();
    std::string name = normal.filename().string();
    if (name.empty() || name == "." || name == ".." || name == "/") continue;

    const bool is_folder = S_ISDIR(st.st_mode);
    auto dest = unique_destination(target, name, is_folder ? ReserveAs::Folder : ReserveAs::File);
    if (!dest) return make_error(sync_texts::kNoFreeName);
    Status s = is_folder ? copy_folder_recursive(source, *dest) : copy_file_to(source, *dest);
    if (!s) {
      // Give back an unused reservation.
      if (!is_folder && ::lstat(dest->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        ::unlink(dest->c_str());
      }
      return make_error(s.error());
    }
    ++copied;
  }
  return json(copied);
}

Result<json> open_file(DesktopLauncher& launcher, const std::string& folder, const std::string& relative) {
  auto p = resolve_and_open(folder, relative);
  if (!p) return make_error(p.error());
  auto st = lstat_opened(*p);
  if (!st) return make_error(st.error());
  if (!*st || !S_ISREG((*st)->st_mode)) return make_error(sync_texts::kFileDoesNotExist);
  if (Status s = launcher.open_with_default(p->resolved.path.string()); !s) return make_error(s.error());
  return json(nullptr);
}

Result<json> show_in_folder(DesktopLauncher& launcher, const std::string& folder, const std::string& relative) {
  auto p = resolve_and_open(folder, relative);
  if (!p) return make_error(p.error());
  auto st = lstat_opened(*p);
  if (!st) return make_error(st.error());
  if (!*st) return make_error(sync_texts::kPathDoesNotExist);
  if (Status s = launcher.show_item(p->resolved.path.string()); !s) return make_error(s.error());
  return json(nullptr);
}

Result<json> open_folder(DesktopLauncher& launcher, const std::string& folder) {
  if (Status s = ensure_folder(folder, false); !s) return make_error(s.error());
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) return make_error(os_error_text(ec));
  if (Status s = launcher.open_with_default(absolute.string()); !s) return make_error(s.error());
  return json(nullptr);
}

}  // namespace nuvok
