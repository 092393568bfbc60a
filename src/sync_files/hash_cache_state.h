// Remembered file hashes, by absolute file path.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nuvok {

struct HashCacheEntry {
  std::string hash;  // lowercase hexadecimal SHA-256
  uint64_t size = 0;
  uint64_t modified_ms = 0;
};

struct HashCacheState {
  std::mutex mu;
  std::unordered_map<std::string, HashCacheEntry> entries;
};

}  // namespace nuvok
