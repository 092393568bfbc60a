// File chunks as raw bytes over the loopback endpoint, so the page moves them
// without Base64: GET reads one (204 when there is none), POST writes its body.
// Arguments are the query's folderPath, relativePath, offset and size (read) or
// totalSize (write); the bodies and checks are read_file_chunk/write_file_chunk's.
#pragma once

#include "common/loopback_route.h"

namespace nuvok {

inline constexpr const char* kChunkRouteName = "chunk";

LoopbackRoute file_chunk_route();

}  // namespace nuvok
