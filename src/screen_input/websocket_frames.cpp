#include "screen_input/websocket_frames.h"

#include <openssl/evp.h>

#include <cstring>

#include "common/base64.h"

namespace nuvok {

std::string websocket_accept(std::string_view key) {
  static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  const std::string text = std::string(key) + std::string(kGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  return base64_encode(digest, size);
}

FrameRead take_client_frame(std::string& buffer, std::size_t max_payload, ClientFrame& out) {
  if (buffer.size() < 2) return FrameRead::Incomplete;
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(buffer[i]); };
  const bool fin = byte(0) & 0x80;
  const uint8_t opcode = byte(0) & 0x0F;
  // No extension was agreed, so the reserved bits stay clear; clients always mask.
  if ((byte(0) & 0x70) != 0 || !(byte(1) & 0x80)) return FrameRead::Malformed;
  uint64_t size = byte(1) & 0x7F;
  std::size_t at = 2;
  if (size == 126 || size == 127) {
    const std::size_t width = size == 126 ? 2 : 8;
    if (buffer.size() < at + width) return FrameRead::Incomplete;
    size = 0;
    for (std::size_t i = 0; i < width; ++i) size = (size << 8) | byte(at + i);
    at += width;
  }
  const bool control = opcode & 0x8;
  if (control && (!fin || size > 125)) return FrameRead::Malformed;
  if (size > max_payload) return FrameRead::TooLarge;
  if (buffer.size() < at + 4 + size) return FrameRead::Incomplete;
  uint8_t mask[4];
  std::memcpy(mask, buffer.data() + at, 4);
  at += 4;
  out.fin = fin;
  out.opcode = opcode;
  out.payload.assign(buffer, at, static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < out.payload.size(); ++i) out.payload[i] = static_cast<char>(out.payload[i] ^ mask[i & 3]);
  buffer.erase(0, at + static_cast<std::size_t>(size));
  return FrameRead::Ready;
}

std::string server_frame_head(uint8_t opcode, std::size_t size) {
  std::string head(1, static_cast<char>(0x80 | opcode));
  if (size < 126) {
    head += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    head += static_cast<char>(126);
    head += static_cast<char>(size >> 8);
    head += static_cast<char>(size & 0xFF);
  } else {
    head += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>((uint64_t(size) >> shift) & 0xFF);
  }
  return head;
}

}  // namespace nuvok
