// SPDX-License-Identifier: Apache-2.0
// Built with -mf16c -mavx2 (see CMakeLists.txt) and called only where the
// processor has F16C.

#include "math/HalfInlineF16C.h"

#include <tev_core/math/Half.h>

#include <xmmintrin.h>

#include <cstring>

namespace halfinline {

namespace {

// The six sticky exception flags in the low bits of MXCSR, among them overflow 0x08 and inexact
// 0x20.
constexpr unsigned int kFlags = 0x3Fu;

// Returns the whole register as it was, flags included, for flagsSince() to put back on the same
// thread.
unsigned int clearFlags() {
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(csr & ~kFlags);
    return csr;
}

// Reads the flags before restoring, since the restore overwrites them with the caller's own.
unsigned int flagsSince(unsigned int saved) {
    const unsigned int raised = _mm_getcsr() & kFlags;
    _mm_setcsr(saved);
    return raised;
}

} // namespace

bool compiledWithF16C() {
#if defined(__F16C__)
    return true;
#else
    return false;
#endif
}

// The flags are sticky, so the result is their union over the block and does not tell which value
// raised them.
unsigned int halvesOfFloats(std::uint32_t first, std::size_t count, std::uint16_t* out) {
    const unsigned int saved = clearFlags();
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t bits = first + static_cast<std::uint32_t>(k);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out[k] = TEV::half(f).bits();
    }
    return flagsSince(saved);
}

// Blocks of one value clear the flags before each conversion, so none carries over to the next.
void flagsOfEach(std::uint32_t first, std::size_t count, unsigned char* flags) {
    for (std::size_t k = 0; k < count; ++k) {
        std::uint16_t h;
        flags[k] = static_cast<unsigned char>(halvesOfFloats(first + static_cast<std::uint32_t>(k), 1, &h));
    }
}

// out must have room for 65536 patterns, indexed by the bits of the half.
unsigned int floatsOfEveryHalf(std::uint32_t* out) {
    const unsigned int saved = clearFlags();
    for (unsigned int h = 0; h < 0x10000u; ++h) {
        TEV::half x;
        x.setBits(static_cast<unsigned short>(h));
        const float f = x;
        std::memcpy(out + h, &f, sizeof f);
    }
    return flagsSince(saved);
}

} // namespace halfinline
