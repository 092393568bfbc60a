// Small I/O steps that keep written data whole: full writes, flushes, copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/result.h"

namespace nuvok {

// Writes all bytes at the descriptor's position, retrying partial and
// interrupted writes; a write that accepts nothing fails with
// "failed to write whole buffer".
Status write_all(int fd, const uint8_t* data, std::size_t size);
// Copies everything from `in` (at its position) to `out`.
Status copy_fd_contents(int in, int out);
// fsync with the system error text.
Status sync_fd(int fd);

}  // namespace nuvok
