// Base64, standard alphabet with padding: file and image bytes across the bridge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvok {

std::string base64_encode(const uint8_t* data, std::size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) { return base64_encode(bytes.data(), bytes.size()); }
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace nuvok
