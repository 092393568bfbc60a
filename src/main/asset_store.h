// The page's files, embedded brotli-compressed and decompressed on each request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvok {

struct AssetEntry {
  const char* key;  // "/index.html", "/assets/index-....js", ...
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t plain_size;
};

// Filled in by the generated index.
extern const AssetEntry kAssetEntries[];
extern const std::size_t kAssetCount;

class AssetStore {
 public:
  AssetStore(const AssetEntry* entries, std::size_t count) : entries_(entries), count_(count) {}
  static AssetStore embedded() { return AssetStore(kAssetEntries, kAssetCount); }

  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes of a key, or nothing when there is no such entry or
  // the entry does not decompress to its recorded size.
  std::optional<std::string> read(std::string_view key) const;
  std::vector<std::string> keys() const;

 private:
  const AssetEntry* entries_;
  std::size_t count_;
};

// Content type for a request path, by extension.
std::string mime_type_for(std::string_view path);

}  // namespace nuvok
