#include "platform/heap_policy.h"

#include <malloc.h>

void keep_large_blocks_mapped(std::size_t bytes) {
    // Setting the bound at all is what stops the C library from moving it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}
