// SHA-256 through OpenSSL, streaming: file digests for listings and downloads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace nuvok {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  std::array<uint8_t, 32> finish();
  // finish() as 64 lowercase hexadecimal digits.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

std::string to_lower_hex(const uint8_t* data, std::size_t size);
std::string sha256_hex(std::string_view bytes);

// Hashes an open file descriptor from its current position to the end in
// 64 KiB reads. Fails with the system error text of a failed read.
Result<std::string> sha256_fd_hex(int fd);
// As above, but stops after `limit` bytes: a file that grows while it is read
// is hashed as it was when its size was taken.
Result<std::string> sha256_fd_hex(int fd, uint64_t limit);

}  // namespace nuvok
