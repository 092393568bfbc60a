// Memory the allocator keeps after large passing buffers (a folder's listing
// as JSON and its copies on the way to the page) handed back to the system:
// glibc keeps freed heap pages, and the process grew by hundreds of MiB over a
// stretch of edits in a large folder without ever giving them back.
#pragma once

namespace nuvok {

// Hands the whole pages of freed heap memory back to the system (every arena).
// Costs a walk over the free blocks; meant for after a burst of large buffers.
void return_freed_memory();

}  // namespace nuvok
