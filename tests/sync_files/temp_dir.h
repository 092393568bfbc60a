// A fresh folder per test, removed afterwards, and small file helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace nuvok::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nuvok-sf-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Canonical, so results compare equal to resolved paths.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A chain of `depth` folders named "d" below `top`, with `leaf` (a file) in the
// last one. Built and removed through descriptors: its paths are far longer
// than the system takes at once.
inline void make_deep_tree(const std::filesystem::path& top, int depth, const std::string& leaf) {
  std::filesystem::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    ::mkdirat(fd, "d", 0777);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) throw std::runtime_error("deep tree not made");
  const int file = ::openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file >= 0) ::close(file);
  ::close(fd);
}

// Removes a tree from make_deep_tree (and its leaf) level by level from the
// top: the second level is lifted up beside the first, which is then empty.
inline void remove_deep_tree(const std::filesystem::path& top, const std::string& leaf) {
  const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  for (;;) {
    const int d = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) break;
    ::unlinkat(d, leaf.c_str(), 0);
    const bool deeper = ::renameat(d, "d", fd, "lifted") == 0;
    ::close(d);
    ::unlinkat(fd, "d", AT_REMOVEDIR);
    if (!deeper || ::renameat(fd, "lifted", fd, "d") != 0) break;
  }
  ::close(fd);
}

inline void set_mtime(const std::filesystem::path& p, int64_t sec, long nsec) {
  struct timespec t[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

}  // namespace nuvok::testing
