#include "common/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nuvok {
namespace {

// Resident bytes of this process.
long resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

#if defined(__GLIBC__)
TEST(FreedMemory, HandsBackHeapPagesThatFreeingAloneKeeps) {
  // 96 MiB in small blocks, as a large listing's parsed entries take it, then
  // freed; one block allocated after them keeps the heap's end in use, so the
  // allocator cannot give the space back by shrinking the heap.
  std::vector<char*> blocks;
  for (int i = 0; i < 96 * 1024 * 2; ++i) {
    char* b = static_cast<char*>(std::malloc(512));
    std::memset(b, i & 0xff, 512);
    blocks.push_back(b);
  }
  char* pin = static_cast<char*>(std::malloc(512));
  std::memset(pin, 1, 512);
  for (char* b : blocks) std::free(b);
  std::vector<char*>().swap(blocks);
  const long kept = resident_bytes();
  return_freed_memory();
  const long after = resident_bytes();
  std::free(pin);
  ASSERT_GT(kept, 0);
  EXPECT_LT(after, kept - 64L * 1024 * 1024) << "resident before " << kept << ", after " << after;
}
#endif

}  // namespace
}  // namespace nuvok
