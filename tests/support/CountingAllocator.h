// SPDX-License-Identifier: Apache-2.0
#pragma once

// The global allocation functions replaced, for the executables that count
// the library's allocations or make large ones fail. Linking
// tests/support/CountingAllocator.cpp into an executable replaces them there;
// every other executable keeps the standard ones. On Windows the library's
// DLL may keep its own allocation functions, which the replacement does not
// reach: tests probe for that first.

#include <cstddef>

namespace support {

// Calls of operator new (every form but the aligned ones) in the process.
long allocationCalls() noexcept;

// The same calls made by this thread only, so that other threads (a fuzzer's,
// a test framework's) do not disturb a count.
long threadAllocationCalls() noexcept;

// From now on, a single request above bytes throws std::bad_alloc (the
// nothrow forms return null), as a heap without that much memory does.
void refuseRequestsAbove(std::size_t bytes) noexcept;

// Requests refused so far.
long refusedRequests() noexcept;

} // namespace support
