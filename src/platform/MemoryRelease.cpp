#include "platform/MemoryRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void configureLargeBlockAllocation()
{
#if defined(__GLIBC__)
    // Setting the bound also stops it from moving.
    mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes));
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
