// SPDX-License-Identifier: Apache-2.0
#pragma once

// Shared by the fuzz targets: reading typed values off the input bytes, and
// reporting a broken invariant as a crash that libFuzzer records.

#include "support/Bits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// Hands out the input bytes front to back; past the end every read gives 0,
// so a short input is still a complete program.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - pos_; }

    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    std::uint16_t u16() {
        const unsigned int lo = byte();
        return static_cast<std::uint16_t>(lo | (unsigned(byte()) << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (std::uint32_t(u16()) << 16);
    }
    // Up to n bytes as text.
    std::string text(std::size_t n) {
        n = n < remaining() ? n : remaining();
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    // A text whose length is given by the next byte.
    std::string shortText() { return text(byte()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

using support::bitsOf;
using support::floatFromBits;

// A broken invariant: the message goes to standard error and the abort makes
// libFuzzer save the input as a crash.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

inline std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned int>(v));
    return buf;
}

} // namespace fuzz
