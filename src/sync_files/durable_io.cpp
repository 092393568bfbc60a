#include "sync_files/durable_io.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/os_error.h"
#include "sync_files/texts.h"

namespace nuvok {

Status write_all(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    if (n == 0) return make_error(sync_texts::kWriteWholeBuffer);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status copy_fd_contents(int in, int out) {
  // The kernel copies without a round trip through user space where it can.
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return make_error(last_os_error_text());
  }
  std::vector<uint8_t> buffer(256 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    if (n == 0) return {};
    if (Status s = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !s) return s;
  }
}

Status sync_fd(int fd) {
  if (::fsync(fd) != 0) return make_error(last_os_error_text());
  return {};
}

}  // namespace nuvok
