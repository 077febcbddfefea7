// SPDX-License-Identifier: Apache-2.0
#include "support/CountingAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global operator new and delete with malloc and free, counting calls and refusing
// requests above a settable limit. The array and nothrow forms end in the plain operator new, so
// each request is counted once and meets the limit there.
std::atomic<long> gCalls{0};
std::atomic<long> gRefused{0};
// No size exceeds SIZE_MAX, so nothing is refused until refuseRequestsAbove lowers it.
std::atomic<std::size_t> gLargestRequest{SIZE_MAX};
thread_local long tCalls = 0;
} // namespace

namespace support {
long allocationCalls() noexcept { return gCalls.load(); }
long threadAllocationCalls() noexcept { return tCalls; }
void refuseRequestsAbove(std::size_t bytes) noexcept { gLargestRequest.store(bytes); }
long refusedRequests() noexcept { return gRefused.load(); }
} // namespace support

void* operator new(std::size_t size) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
    ++tCalls;
    // Already counted as a call above; with a limit of 100, 100 bytes pass and 101 throw.
    if (size > gLargestRequest.load(std::memory_order_relaxed)) {
        gRefused.fetch_add(1);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would read as exhaustion here, so zero asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Not inlined: g++ would otherwise see free() meet a pointer from operator
// new in a caller and warn of a mismatch that is not there.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
