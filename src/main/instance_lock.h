// Single instance on Linux: a lock file and a local socket in a private
// runtime folder. The first launch holds the lock and listens; a later launch
// connects, hands over its working folder and arguments, and waits for the
// first to say it has handled them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "main/handover_frame.h"

namespace nuvok {

// Creates the folder (and parents) as 0700 and refuses one that is not a folder
// owned by this user; narrows a wider mode to 0700.
Status ensure_private_dir(const std::filesystem::path& dir);

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();

  // Takes the lock without waiting. held() tells whether this process got it.
  static Result<InstanceLock> try_acquire(const std::filesystem::path& lock_file);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class HandoverOutcome { Delivered, Refused, NoListener };

// Connects to the running instance and hands over; Delivered once the other side
// acknowledged (or closed after reading everything), Refused when it answered
// that it will not handle it (a frame over its caps). NoListener when nobody
// accepts the connection.
HandoverOutcome send_handover(const std::filesystem::path& socket_path, const Handover& handover,
                              std::chrono::milliseconds ack_timeout);

// True when the connected peer of a local socket runs as this user.
bool peer_is_same_user(int socket_fd);

// The byte the listener sends once the hand-over has been handled, and the one
// it sends instead when it refuses the hand-over.
inline constexpr char kHandoverAck = 'K';
inline constexpr char kHandoverRefused = 'R';

}  // namespace nuvok
