#include "sync_files/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "sync_files/durable_io.h"
#include "sync_files/texts.h"
#include "sync_files/unique_fd.h"

namespace nuvok {
namespace fs = std::filesystem;

namespace {

struct StemAndExtension {
  std::string stem;
  std::optional<std::string> extension;
};

// Only the last dot starts an extension; a leading dot does not (".env").
StemAndExtension split_name(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

enum class Claim { Taken, Reserved, Unreservable };

Claim try_reserve(const fs::path& candidate, ReserveAs kind) {
  struct stat st;
  if (::lstat(candidate.c_str(), &st) == 0) return Claim::Taken;
  // Anything but a plain absence (say, no access) counts as taken: a name we
  // cannot see must never be overwritten.
  if (errno != ENOENT) return Claim::Taken;
  if (kind == ReserveAs::Folder) {
    if (::mkdir(candidate.c_str(), 0777) == 0) return Claim::Reserved;
  } else {
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return Claim::Reserved;
    }
  }
  return errno == EEXIST ? Claim::Taken : Claim::Unreservable;
}

Error last_error() { return make_error(last_os_error_text()); }

// Deeper than any tree a person keeps; a deeper one (a runaway script's)
// fails its copy instead of taking the thread's stack.
constexpr int kMaxCopyDepth = 1000;

// Makes `to` a link with the same target as the link `from`.
Status copy_link(const fs::path& from, const fs::path& to) {
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return last_error();
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlink(target.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

Status copy_tree(const fs::path& source, const fs::path& destination, dev_t guard_dev, ino_t guard_ino, int depth) {
  if (depth > kMaxCopyDepth) return make_error(sync_texts::kCopyTooDeep);
  DIR* dir = ::opendir(source.c_str());
  if (!dir) return last_error();
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) return last_error();
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    fs::path from = source / e->d_name;
    fs::path to = destination / e->d_name;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) {
      // The copy being made is never copied into itself.
      if (st.st_dev == guard_dev && st.st_ino == guard_ino) continue;
      if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
      if (Status s = copy_tree(from, to, guard_dev, guard_ino, depth + 1); !s) return s;
    } else if (S_ISREG(st.st_mode)) {
      if (Status s = copy_file_to(from, to); !s) return s;
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a file brings its content; any other (to a folder, a FIFO,
      // nowhere) is copied as the link it is.
      struct stat target;
      const bool to_file = ::stat(from.c_str(), &target) == 0 && S_ISREG(target.st_mode);
      if (Status s = to_file ? copy_file_to(from, to) : copy_link(from, to); !s) return s;
    }
    // Sockets, FIFOs and devices have no content to copy.
  }
  return {};
}

// Removes a tree the copy made, never following a link.
void remove_made_tree(int parent_fd, const char* name, int depth) {
  if (depth <= kMaxCopyDepth + 1) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (DIR* dir = ::fdopendir(fd)) {
        std::vector<std::pair<std::string, bool>> inside;
        while (dirent* e = ::readdir(dir)) {
          std::string_view n = e->d_name;
          if (n == "." || n == "..") continue;
          struct stat st;
          const bool is_dir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
          inside.emplace_back(e->d_name, is_dir);
        }
        for (const auto& [n, is_dir] : inside) {
          if (is_dir) {
            remove_made_tree(fd, n.c_str(), depth + 1);
          } else {
            ::unlinkat(fd, n.c_str(), 0);
          }
        }
        ::closedir(dir);
      } else {
        ::close(fd);
      }
    }
  }
  if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) ::unlinkat(parent_fd, name, 0);
}

std::string temp_name_for(const std::string& name) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(12, '0');
  uint64_t r = rng();
  for (char& c : tag) {
    c = kHex[r & 15];
    r >>= 4;
  }
  // Ends in the partial-file suffix so listings and watchers ignore it.
  return "." + name.substr(0, 180) + "." + tag + sync_texts::kPartSuffix;
}

}  // namespace

std::optional<fs::path> unique_destination(const fs::path& folder, const std::string& file_name) {
  return unique_destination(folder, file_name, ReserveAs::File);
}

std::optional<fs::path> unique_destination(const fs::path& folder, const std::string& file_name, ReserveAs kind) {
  fs::path plain = folder / file_name;
  Claim c = try_reserve(plain, kind);
  if (c != Claim::Taken) return plain;
  auto [stem, ext] = split_name(file_name);
  for (int n = 1; n <= 999; ++n) {
    std::string name = stem + " (" + std::to_string(n) + ")";
    if (ext) name += "." + *ext;
    fs::path candidate = folder / name;
    if (try_reserve(candidate, kind) != Claim::Taken) return candidate;
  }
  return std::nullopt;
}

Status copy_file_to(const fs::path& source, const fs::path& destination) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return make_error(os_error_text(EINVAL));
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return last_error();
  if (::fstat(in.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return make_error(os_error_text(EINVAL));

  fs::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return last_error();
  std::string temp;
  UniqueFd out;
  for (int attempt = 0; attempt < 8 && !out.valid(); ++attempt) {
    temp = temp_name_for(destination.filename().string());
    out = UniqueFd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid() && errno != EEXIST) return last_error();
  }
  if (!out.valid()) return make_error(os_error_text(EEXIST));
  Status copied = copy_fd_contents(in.get(), out.get());
  if (copied) copied = sync_fd(out.get());
  out.reset();
  if (copied && ::renameat(dir.get(), temp.c_str(), dir.get(), destination.filename().c_str()) != 0) {
    copied = last_error();
  }
  if (!copied) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return copied;
  }
  (void)sync_fd(dir.get());
  touch_modified_time(destination);
  return {};
}

Status copy_folder_recursive(const fs::path& source, const fs::path& destination) {
  struct stat st;
  // A reservation left by unique_destination (an empty file) gives way to the folder.
  bool fresh = ::lstat(destination.c_str(), &st) != 0;
  if (!fresh && S_ISREG(st.st_mode) && st.st_size == 0) {
    if (::unlink(destination.c_str()) != 0) return last_error();
    fresh = true;
  }
  std::error_code ec;
  if (!fresh && S_ISDIR(st.st_mode)) fresh = fs::is_empty(destination, ec) && !ec;
  fs::create_directories(destination, ec);
  if (ec) return make_error(os_error_text(ec));
  if (::stat(destination.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return make_error(os_error_text(ENOTDIR));
  Status s = copy_tree(source, destination, st.st_dev, st.st_ino, 1);
  // A copy that failed leaves no half-copied folder behind (what was there before stays).
  if (!s && fresh) {
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid()) remove_made_tree(parent.get(), destination.filename().c_str(), 1);
  }
  return s;
}

Result<fs::path> copy_entry_into(const fs::path& source, const fs::path& folder) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return last_error();
  const bool is_folder = S_ISDIR(st.st_mode);
  std::string name = source.filename().string();
  if (name.empty() || name == "." || name == "..") {
    std::error_code ec;
    name = fs::weakly_canonical(source, ec).filename().string();
    if (ec || name.empty()) return make_error(os_error_text(EINVAL));
  }
  auto dest = unique_destination(folder, name, is_folder ? ReserveAs::Folder : ReserveAs::File);
  if (!dest) return make_error(sync_texts::kNoFreeName);
  Status s = is_folder ? copy_folder_recursive(source, *dest) : copy_file_to(source, *dest);
  if (!s) return make_error(s.error());
  return *dest;
}

void touch_modified_time(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::utimensat(AT_FDCWD, self.c_str(), times, 0) != 0) ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::string sanitize_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "_";
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace nuvok
