#include "common/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "common/os_error.h"

namespace nuvok {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_->md, data, size); }

std::array<uint8_t, 32> Sha256::finish() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out.data(), &len);
  return out;
}

std::string Sha256::finish_hex() {
  auto d = finish();
  return to_lower_hex(d.data(), d.size());
}

std::string to_lower_hex(const uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    s[2 * i] = kDigits[data[i] >> 4];
    s[2 * i + 1] = kDigits[data[i] & 15];
  }
  return s;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.finish_hex();
}

Result<std::string> sha256_fd_hex(int fd) { return sha256_fd_hex(fd, UINT64_MAX); }

Result<std::string> sha256_fd_hex(int fd, uint64_t limit) {
  constexpr std::size_t kChunk = 64 * 1024;
  // One buffer per hash; thread_local keeps concurrent listings apart without
  // an allocation per file.
  thread_local std::vector<uint8_t> buffer(kChunk);
  Sha256 h;
  while (limit > 0) {
    ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<uint64_t>(kChunk, limit)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    if (n == 0) break;
    h.update(buffer.data(), static_cast<std::size_t>(n));
    limit -= static_cast<uint64_t>(n);
  }
  return h.finish_hex();
}

}  // namespace nuvok
