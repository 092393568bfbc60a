#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"

namespace nuvok {
namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                             Durability durability) {
  const bool flush = durability == Durability::Flushed;
  std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return make_error(last_os_error_text());
  auto abandon = [&](std::string text) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return make_error(std::move(text));
  };
  if (::fchmod(fd, mode) != 0) return abandon(last_os_error_text());
  if (Status s = write_all(fd, bytes); !s) return abandon(s.error());
  if (flush && ::fsync(fd) != 0) return abandon(last_os_error_text());
  if (::close(fd) != 0) {
    std::string text = last_os_error_text();
    ::unlink(tmpl.c_str());
    return make_error(text);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    std::string text = last_os_error_text();
    ::unlink(tmpl.c_str());
    return make_error(text);
  }
  if (!flush) return {};
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = last_os_error_text();
      ::close(fd);
      return make_error(text);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace nuvok
