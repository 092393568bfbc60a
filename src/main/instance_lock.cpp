#include "main/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace nuvok {

Status ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return make_error(last_os_error_text());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_error(last_os_error_text());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return make_error("unsafe runtime folder: " + dir.string());
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return make_error(last_os_error_text());
  return {};
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& lock_file) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(last_os_error_text());
  InstanceLock lock;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock.fd_ = fd;
  } else {
    int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) return make_error(os_error_text(err));
  }
  return lock;
}

bool peer_is_same_user(int socket_fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

HandoverOutcome send_handover(const std::filesystem::path& socket_path, const Handover& handover,
                              std::chrono::milliseconds ack_timeout) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandoverOutcome::NoListener;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return HandoverOutcome::NoListener;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peer_is_same_user(fd)) {
    ::close(fd);
    return HandoverOutcome::NoListener;
  }
  const std::string frame = encode_handover(handover);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A listener that refuses answers and closes without reading the rest.
      char reply = 0;
      const bool refused = ::recv(fd, &reply, 1, MSG_DONTWAIT) == 1 && reply == kHandoverRefused;
      ::close(fd);
      if (refused) return HandoverOutcome::Refused;
      // The listener went away before reading: nobody will handle it.
      return sent == 0 ? HandoverOutcome::NoListener : HandoverOutcome::Delivered;
    }
    sent += static_cast<std::size_t>(n);
  }
  // Wait for the acknowledgement, or the listener closing the connection.
  pollfd p{fd, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + ack_timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && c == kHandoverRefused) {
      ::close(fd);
      return HandoverOutcome::Refused;
    }
    break;
  }
  ::close(fd);
  return HandoverOutcome::Delivered;
}

}  // namespace nuvok
