#include "platform/MemoryRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void configureLargeBlockAllocation()
{
#if defined(__GLIBC__)
    // Why the bound is high rather than at a frame's size: a command over every frame (a remap,
    // its undo and redo, dithering) takes a temporary block of the frame's size per frame. Mapped
    // on its own, each such block is a fresh mapping whose pages all fault in and are unmapped
    // again when it is freed. At a bound of 1 MiB, undoing or redoing a remap of 8 layers x 100
    // frames of 2048 x 2048 faulted a million pages and took 35 to 55 seconds instead of 1.3 to 3
    // with the block reused from the heap (bench/bench_frame_commands_memory.cpp). A closed
    // project's frames are freed into the heap; releaseFreedMemory then gives their pages back,
    // and a second opening costs what the first did (bench/bench_project_memory.cpp). The
    // allocator's own moving bound gives the same numbers once a large block has been freed;
    // fixed, they hold from the first command on.
    // Setting the bounds also stops the allocator from moving them: the trim bound would else
    // stay at its default of 128 KiB, and every temporary at the heap's top would be handed back
    // at once and fault in again at the next frame.
    mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes));
    mallopt(M_TRIM_THRESHOLD, int(keptHeapTopBytes));
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Also the free pages between blocks still in use, not only the heap's top.
    malloc_trim(0);
#endif
}
