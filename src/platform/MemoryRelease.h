#pragma once

#include <cstddef>

// Giving the memory of closed projects back to the system without making every command pay for
// it. The C library's allocator maps blocks above its mapping bound on their own: their pages
// fault in on first touch and go back to the system when the block is freed. Below the bound,
// blocks come from its heap and stay there for reuse when freed, until they are trimmed.

// Blocks of at least this size (a 4096 x 8192 frame, the allocator's largest bound) are mapped on
// their own; smaller ones, frames and their whole-frame temporaries, come from the heap.
inline constexpr size_t largeBlockBytes = size_t(32) << 20;
// Free memory at the top of the heap kept for reuse: two of the largest heap blocks.
inline constexpr size_t keptHeapTopBytes = 2 * largeBlockBytes;

// Fixes the mapping bound at largeBlockBytes and the kept heap top at keptHeapTopBytes (done once,
// at start-up, before projects exist).
void configureLargeBlockAllocation();
// Hands the free pages of the allocator's heaps back to the system, inside the heaps too: after a
// project was freed.
void releaseFreedMemory();
