// The WebSocket handshake answer and frames, as the loopback endpoint speaks
// them: client frames masked, server frames whole and unmasked, no extensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvok {

namespace ws_opcode {
inline constexpr uint8_t kContinuation = 0x0;
inline constexpr uint8_t kText = 0x1;
inline constexpr uint8_t kBinary = 0x2;
inline constexpr uint8_t kClose = 0x8;
inline constexpr uint8_t kPing = 0x9;
inline constexpr uint8_t kPong = 0xA;
}  // namespace ws_opcode

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string websocket_accept(std::string_view key);

struct ClientFrame {
  bool fin = false;
  uint8_t opcode = 0;
  std::string payload;  // unmasked
};

enum class FrameRead { Incomplete, Ready, Malformed, TooLarge };

// Takes one client frame off the front of `buffer`. TooLarge is known from the
// frame's head, before its payload arrives.
FrameRead take_client_frame(std::string& buffer, std::size_t max_payload, ClientFrame& out);

// The head of an unmasked final frame carrying `size` bytes.
std::string server_frame_head(uint8_t opcode, std::size_t size);

}  // namespace nuvok
