// File chunks as raw bytes on the loopback endpoint's WebSocket, so the page
// moves them without Base64. Through the same bodies and checks as the
// read_file_chunk / write_file_chunk commands, with their error texts.
//
// Request:  u32 id, u32 length of the JSON head, the head, then for a write the bytes.
//           Head: {"op":"read"|"write", folderPath, relativePath, offset, size | totalSize}
//           or {"op":"place", folderPath, relativePath, partPath, hash, expected, write}
//           (see file_placement.h; with write, the bytes are the whole file).
// Answer:   u32 id, u8 kind, then the chunk's bytes (kind 0), nothing (1: no such
//           chunk; 2: written; 4: placed; 6: the target changed), the content's
//           hash (5: not the hash asked for) or the error text (3). Integers little-endian.
// Batch:    u32 0, then requests each as u32 length and the request; answered by
//           u32 0, u8 7, then the answers in the same order, each as u32 length and
//           the answer. A batch that cannot be taken apart is answered as one error of id 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/loopback_route.h"
#include "sync_files/hash_cache_state.h"

namespace nuvok {

namespace chunk_answer {
inline constexpr uint8_t kBytes = 0;
inline constexpr uint8_t kNone = 1;
inline constexpr uint8_t kWritten = 2;
inline constexpr uint8_t kError = 3;
inline constexpr uint8_t kPlaced = 4;
inline constexpr uint8_t kHashMismatch = 5;
inline constexpr uint8_t kTargetChanged = 6;
inline constexpr uint8_t kBatch = 7;
}  // namespace chunk_answer

inline constexpr const char* kChunkRouteName = "chunks";
// No single request has this id.
inline constexpr uint32_t kBatchId = 0;

// `cache` is the file service's hash cache, kept right across renames.
std::vector<uint8_t> answer_chunk_message(HashCacheState& cache, std::string_view message);

LoopbackRoute file_chunk_route(std::shared_ptr<HashCacheState> cache);

}  // namespace nuvok
