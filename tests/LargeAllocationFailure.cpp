#include "LargeAllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replaceable global allocation functions of a test program. Every form that takes or frees
// memory of the plain alignment is replaced, so that no block crosses between this allocator and
// the runtime's (the sanitizers' own replacements would call a block from malloc a mismatch). The
// forms for over-aligned types stay the runtime's, in pairs.

namespace {

std::atomic<int32_t> failing{-1};
std::atomic<int32_t> asked{0};
std::atomic<bool> lasting{false};

bool refuse(std::size_t size)
{
    if (size < largeAllocationBytes || failing.load(std::memory_order_relaxed) < 0)
        return false;
    const int32_t index = asked.fetch_add(1);
    return lasting.load(std::memory_order_relaxed) ? index >= failing.load() : index == failing.load();
}

void *allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (refuse(size))
        return nullptr;
    for (;;) {
        if (void *block = std::malloc(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            return nullptr;
        handler();
    }
}

void *allocateOrThrow(std::size_t size)
{
    if (void *block = allocate(size))
        return block;
    throw std::bad_alloc();
}

} // namespace

namespace large_allocation_detail {

void arm(int32_t n, bool fromThenOn)
{
    asked = 0;
    lasting = fromThenOn;
    failing = n;
}

int32_t disarm()
{
    failing = -1;
    return asked.load();
}

bool available()
{
    arm(0);
    bool refused = false;
    try {
        // A call, not a new-expression: the compiler may not leave it out.
        ::operator delete(::operator new(largeAllocationBytes));
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    disarm();
    return refused;
}

} // namespace large_allocation_detail

void *operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void *operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept
{
    std::free(block);
}
void operator delete[](void *block) noexcept
{
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}
