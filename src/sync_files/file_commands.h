// Bodies of the file commands on sync folders. Every relative path goes
// through resolve_in_root and every open happens beneath the sync folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "sync_files/desktop_services.h"
#include "sync_files/hash_cache_state.h"

namespace nuvok {

using json = nlohmann::json;

// Largest chunk a read may ask for; a peer's request cannot make us allocate more.
inline constexpr uint64_t kMaxChunkSize = 16 * 1024 * 1024;

// The chunk bodies on raw bytes: nullopt when the file is missing or ends before `offset`.
Result<std::optional<std::vector<uint8_t>>> read_file_chunk_bytes(const std::string& folder,
                                                                  const std::string& relative, uint64_t offset,
                                                                  uint64_t size);
Status write_file_chunk_bytes(const std::string& folder, const std::string& relative, uint64_t offset,
                              const uint8_t* data, std::size_t size, uint64_t total_size);
// The same for the page bridge, with the bytes as Base64.
Result<json> read_file_chunk(const std::string& folder, const std::string& relative, uint64_t offset, uint64_t size);
Result<json> write_file_chunk(const std::string& folder, const std::string& relative, uint64_t offset,
                              const std::string& base64_data, uint64_t total_size);
Result<json> delete_file(const std::string& folder, const std::string& relative);
// Replaces a file at `to`; with `replace` false a file there stays and the answer is false.
Result<json> rename_file(HashCacheState& cache, const std::string& folder, const std::string& from,
                         const std::string& to, bool replace = true);
// A missing target is refused with sync_texts::kSyncFolderMissing unless
// `create_missing` (a folder the user has just chosen): a sync folder away
// (its drive unplugged) is never made on the disk beneath it.
Result<json> copy_files_to_folder(const std::string& target_folder, const std::vector<std::string>& sources,
                                  bool create_missing = false);
Result<json> open_file(DesktopLauncher& launcher, const std::string& folder, const std::string& relative);
Result<json> show_in_folder(DesktopLauncher& launcher, const std::string& folder, const std::string& relative);
// A missing folder is refused with sync_texts::kSyncFolderMissing and never made.
Result<json> open_folder(DesktopLauncher& launcher, const std::string& folder);

}  // namespace nuvok
