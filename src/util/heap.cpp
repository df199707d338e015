#include "util/heap.hpp"

#include <malloc.h>

namespace tovi {

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
  // Setting either value also stops glibc from adjusting them on its own.
  mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  // Buffers of the size of a page of answers come from the heap, not from a fresh mapping each time.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace tovi
