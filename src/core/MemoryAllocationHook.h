#pragma once

#include <cstdint>

// Test seam of TMemory: when set, asked before each block is allocated with the bytes requested;
// false makes the allocation fail as if the memory were not there. Unset (the default) in the
// program, where it costs one test of a pointer a block.
using TMemoryAllocationHook = bool (*)(int64_t bytes);
void setMemoryAllocationHookForTesting(TMemoryAllocationHook hook);
