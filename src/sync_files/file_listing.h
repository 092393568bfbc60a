// Listing a sync folder with content hashes, reusing cached hashes of files
// whose size and modification time are unchanged.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "sync_files/hash_cache_state.h"

namespace nuvok {

using json = nlohmann::json;

// Hashes the first `size` bytes of an open regular file (fewer when it is
// shorter); lowercase hexadecimal SHA-256.
using FileHasher = std::function<Result<std::string>(int fd, uint64_t size)>;
const FileHasher& sha256_file_hasher();

struct FileEntry {
  std::string id;    // relative path, "/"-separated
  std::string name;  // last component
  uint64_t size = 0;
  std::string updated_at;  // RFC 3339, UTC
  std::string hash;
};

json file_entry_json(const FileEntry& e);

// Every regular file below `folder_path`, a folder's files before its
// sub-folders', skipping links, reserved names, names that are not valid UTF-8
// (one line on stderr per folder) and (unless include_trash) the top-level
// trash folder. Any depth of folders is walked. A file is hashed as far as the
// size it was listed with, so one that keeps growing cannot hold the listing up. A
// missing folder or a path that is no folder gives an empty list. Prunes the
// cache entries of files under the folder that the scan did not see. Files
// that cannot be read are left out. `hasher` may run on several threads at once.
std::vector<FileEntry> list_folder(HashCacheState& cache, const std::string& folder_path, bool include_trash,
                                   const FileHasher& hasher = sha256_file_hasher());

Result<json> get_files(HashCacheState& cache, const std::string& folder_path, bool include_trash);

// Hashes one file afresh (null for a missing path or anything but a regular
// file) and stores the hash when the file did not change while it was read.
Result<json> hash_file(HashCacheState& cache, const std::string& folder_path, const std::string& relative_path,
                       const FileHasher& hasher = sha256_file_hasher());

}  // namespace nuvok
