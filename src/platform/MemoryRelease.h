#pragma once

#include <cstddef>

// Giving the memory of closed projects back to the system. The C library's allocator keeps what
// is freed for later use: a block above its mapping bound is unmapped at once, but the bound rises
// to the largest such block freed so far, so that after the first large buffer goes, the frames of
// the next projects come from its heap, where freeing them gives nothing back and fragments the
// heap for the projects opened after them.

// Blocks of at least this size (a 1024 x 1024 frame) are mapped on their own.
inline constexpr size_t largeBlockBytes = size_t(1) << 20;

// Fixes the mapping bound at largeBlockBytes (done once, at start-up, before projects exist).
void configureLargeBlockAllocation();
// Hands the free pages of the allocator's heaps back to the system: after a project was freed.
void releaseFreedMemory();
