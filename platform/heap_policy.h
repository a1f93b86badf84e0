#pragma once
// How the C library's heap hands memory back to the system.

#include <cstddef>

// Blocks of at least `bytes` are mapped on their own and unmapped when freed, always. Left to
// itself the C library raises that bound to the size of each large block freed (up to 32 MB)
// and keeps twice as much free at the heap's top: once a large buffer has been let go, the
// next ones of that size are carved from the heap instead, where smaller blocks that land
// between them keep the freed space from ever going back, so a program that runs for days
// holds the largest buffers it ever replaced. A block of that size made and freed again and
// again costs its pages' faults each time: such a buffer is better kept and filled again.
// Once per process, before any thread starts.
void keep_large_blocks_mapped(std::size_t bytes = 128 * 1024);
