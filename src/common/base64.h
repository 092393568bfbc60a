// Base64, standard alphabet with padding: file and image bytes across the bridge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace nuvok {

std::string base64_encode(const uint8_t* data, std::size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) { return base64_encode(bytes.data(), bytes.size()); }
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Decodes canonical padded Base64 into `out` (replacing its contents). Fails
// with the decoder's text: "Invalid symbol B, offset I.",
// "Invalid input length: N", "Invalid last symbol B, offset I." or
// "Invalid padding". An empty text decodes to no bytes.
Status base64_decode(std::string_view text, std::vector<uint8_t>& out);

}  // namespace nuvok
