#include "common/base64.h"

namespace nuvok {

std::string base64_encode(const uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.resize((size + 2) / 3 * 4);
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  if (std::size_t rest = size - i; rest > 0) {
    uint32_t n = uint32_t(data[i]) << 16;
    if (rest == 2) n |= uint32_t(data[i + 1]) << 8;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

}  // namespace nuvok

namespace nuvok {
namespace {

constexpr uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

struct DecodeTable {
  uint8_t v[256];
  constexpr DecodeTable() : v{} {
    for (auto& x : v) x = kInvalid;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(a[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable kTable;

Error invalid_symbol(std::size_t offset, uint8_t byte) {
  return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Status base64_decode(std::string_view text, std::vector<uint8_t>& out) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  out.clear();
  if (n == 0) return {};
  // A stray trailing byte (say a newline) is named as such rather than as a length fault.
  if (rem == 1 && in[n - 1] != kPad && kTable.v[in[n - 1]] == kInvalid) return invalid_symbol(n - 1, in[n - 1]);

  // Every quad but the last is plain data; the last may carry padding.
  const std::size_t body = rem == 0 ? n - 4 : n - rem;
  out.resize(body / 4 * 3 + 3);
  uint8_t* o = out.data();
  for (std::size_t i = 0; i < body; i += 4) {
    uint32_t acc = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      uint8_t m = kTable.v[in[i + k]];
      if (m == kInvalid) return invalid_symbol(i + k, in[i + k]);
      acc = (acc << 6) | m;
    }
    *o++ = static_cast<uint8_t>(acc >> 16);
    *o++ = static_cast<uint8_t>(acc >> 8);
    *o++ = static_cast<uint8_t>(acc);
  }

  uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0, pads = 0, first_pad = 0;
  uint8_t last_symbol = 0;
  for (std::size_t k = 0; body + k < n; ++k) {
    uint8_t b = in[body + k];
    if (b == kPad) {
      // Padding may only follow at least two symbols of the quad.
      if (k < 2) return invalid_symbol(body + (pads > 0 ? first_pad : k), b);
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    if (pads > 0) return invalid_symbol(body + first_pad, kPad);
    uint8_t m = kTable.v[b];
    if (m == kInvalid) return invalid_symbol(body + k, b);
    last_symbol = b;
    morsels[count++] = m;
  }
  if (count < 2) return make_error("Invalid input length: " + std::to_string(body + count));
  if ((pads + count) % 4 != 0) return make_error("Invalid padding");

  const std::size_t tail_bytes = count * 6 / 8;
  uint32_t acc = (uint32_t(morsels[0]) << 26) | (uint32_t(morsels[1]) << 20) | (uint32_t(morsels[2]) << 14) |
                 (uint32_t(morsels[3]) << 8);
  // Bits of the last symbol that fall outside the decoded bytes must be zero.
  const uint32_t unused = ~0u >> (tail_bytes * 8);
  if ((acc & unused) != 0) {
    return make_error("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                      std::to_string(body + count - 1) + ".");
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) *o++ = static_cast<uint8_t>(acc >> (24 - 8 * k));
  out.resize(static_cast<std::size_t>(o - out.data()));
  return {};
}

}  // namespace nuvok
