// SPDX-License-Identifier: Apache-2.0
// Fuzz target for half: float and half bit patterns through every
// conversion, round(n), the compound operators and the text forms, checked
// against the tests' reference of the rounding rules (tests/support/
// HalfReference.h), which knows nothing of the library's tables or bit
// tricks: it finds the halves around a value from its binary exponent and
// compares with the exact midpoint in double.
//
// Input: up to four 8-byte records (a float pattern, two half patterns),
// then the rest of the input as text for operator>>.

#include "FuzzSupport.h"
#include "support/HalfReference.h"

#include <tev_core.h>

#include <cfenv>
#include <cmath>
#include <iomanip>
#include <ios>
#include <sstream>
#include <string>

using fuzz::bitsOf;
using fuzz::fail;
using fuzz::floatFromBits;
using fuzz::hex;
using TEV::half;

namespace {

// ---------------------------------------------------------------- reference

bool isNanBits(unsigned int h) { return support::isHalfNaNBits(h); }
bool isNanFloat(float f) { return f != f; }

// ---------------------------------------------------------------- the library, with the overflow flag

// Reads of volatile operands and writes of volatile results pin the
// conversion between clearing and testing the flag.
struct Observed {
    unsigned int bits;
    bool overflow;
};

Observed convertObserved(float f) {
    volatile float in = f;
    std::feclearexcept(FE_ALL_EXCEPT);
    const half h(in);
    volatile unsigned int out = h.bits();
    const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;
    return {out, overflow};
}

Observed assignObserved(float f) {
    volatile float in = f;
    half h;
    h.setBits(0x1234);
    std::feclearexcept(FE_ALL_EXCEPT);
    h = in;
    volatile unsigned int out = h.bits();
    const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;
    return {out, overflow};
}

enum class Op { Add, Sub, Mul, Div };
const char* const kOpNames[] = {"+=", "-=", "*=", "/="};

float floatOp(Op op, float a, float b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return a / b;
    }
    return 0;
}

void compound(Op op, half& h, float b) {
    switch (op) {
    case Op::Add: h += b; break;
    case Op::Sub: h -= b; break;
    case Op::Mul: h *= b; break;
    case Op::Div: h /= b; break;
    }
}

void compound(Op op, half& h, half b) {
    switch (op) {
    case Op::Add: h += b; break;
    case Op::Sub: h -= b; break;
    case Op::Mul: h *= b; break;
    case Op::Div: h /= b; break;
    }
}

// h op= b, with b a float pattern or (halfOperand) a half pattern, against
// the float operation done here and the reference rounding. The flag must be
// up exactly when the float operation overflowed or its finite result rounds
// to infinity.
void checkCompound(Op op, unsigned int hb, std::uint32_t operandBits, bool halfOperand) {
    const float bValue = floatFromBits(halfOperand ? halfref::floatBitsOfHalf(operandBits) : operandBits);
    volatile float va = floatFromBits(halfref::floatBitsOfHalf(hb)), vb = bValue;
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float r = floatOp(op, va, vb);
    const bool floatOverflow = std::fetestexcept(FE_OVERFLOW) != 0;
    const float result = r;

    volatile unsigned int vh = hb, vop = operandBits;
    half h;
    std::feclearexcept(FE_ALL_EXCEPT);
    h.setBits(static_cast<unsigned short>(vh));
    if (halfOperand) {
        half b;
        b.setBits(static_cast<unsigned short>(vop));
        compound(op, h, b);
    } else {
        compound(op, h, floatFromBits(vop));
    }
    volatile unsigned int out = h.bits();
    const bool overflow = std::fetestexcept(FE_OVERFLOW) != 0;

    const auto what = [&] {
        return std::string("half ") + hex(hb) + " " + kOpNames[static_cast<int>(op)] +
               (halfOperand ? " half " : " float ") + hex(operandBits);
    };
    if (isNanFloat(result)) {
        // Which NaN the float operation returns depends on operand order.
        if (!isNanBits(out)) fail(what() + ": NaN result became " + hex(out));
        if (overflow) fail(what() + ": NaN result raised overflow");
        return;
    }
    const halfref::Expected e = halfref::halfOfFloat(bitsOf(result));
    if (out != e.bits) fail(what() + ": got " + hex(out) + ", expected " + hex(e.bits));
    if (overflow != (floatOverflow || e.overflows)) fail(what() + ": overflow flag " + std::to_string(overflow));
}

// ---------------------------------------------------------------- checks

void checkFloatToHalf(std::uint32_t fb) {
    const float f = floatFromBits(fb);
    const halfref::Expected e = halfref::halfOfFloat(fb);
    for (const Observed o : {convertObserved(f), assignObserved(f)}) {
        if (o.bits != e.bits) fail("half(" + hex(fb) + ") = " + hex(o.bits) + ", expected " + hex(e.bits));
        if (o.overflow != e.overflows)
            fail("half(" + hex(fb) + ") overflow flag " + std::to_string(o.overflow) + ", expected " +
                 std::to_string(e.overflows));
        if (isNanFloat(f) && !isNanBits(o.bits)) fail("NaN float " + hex(fb) + " became " + hex(o.bits));
    }
}

void checkHalf(unsigned int hb, unsigned int n) {
    half h;
    h.setBits(static_cast<unsigned short>(hb));
    if (h.bits() != hb) fail("setBits/bits " + hex(hb));

    // To float and back.
    const float f = h;
    if (bitsOf(f) != halfref::floatBitsOfHalf(hb))
        fail("float(" + hex(hb) + ") = " + hex(bitsOf(f)) + ", expected " + hex(halfref::floatBitsOfHalf(hb)));
    if (isNanBits(hb) != isNanFloat(f)) fail("float(" + hex(hb) + ") changed NaN-ness");
    const Observed back = convertObserved(f);
    const unsigned int expectedBack = hb == 0x8000u ? 0u : hb;
    if (back.bits != expectedBack) fail("half(float(" + hex(hb) + ")) = " + hex(back.bits));
    if (back.overflow) fail("half(float(" + hex(hb) + ")) raised overflow");

    // Classification, from the field definitions.
    const unsigned int e = (hb >> 10) & 0x1Fu, m = hb & 0x3FFu;
    if (h.isFinite() != (e < 31) || h.isNormalized() != (e >= 1 && e <= 30) ||
        h.isDenormalized() != (e == 0 && m != 0) || h.isZero() != ((hb & 0x7FFFu) == 0) ||
        h.isNan() != (e == 31 && m != 0) || h.isInfinity() != (e == 31 && m == 0) ||
        h.isNegative() != ((hb & 0x8000u) != 0))
        fail("classification of " + hex(hb));

    if ((-h).bits() != (hb ^ 0x8000u)) fail("-half(" + hex(hb) + ")");

    const unsigned int rounded = h.round(n).bits();
    if (rounded != halfref::roundedHalf(hb, n))
        fail(hex(hb) + ".round(" + std::to_string(n) + ") = " + hex(rounded) + ", expected " +
             hex(halfref::roundedHalf(hb, n)));
    if (n >= 10 && rounded != hb) fail("round(n >= 10) changed " + hex(hb));
}

// Text through operator>> must read exactly like a float extraction followed
// by the conversion; a failed extraction leaves the half alone.
void checkExtraction(const std::string& text, const std::string& origin) {
    const unsigned short sentinel = 0x5A5A;
    std::istringstream halfIn(text), floatIn(text);
    half h;
    h.setBits(sentinel);
    halfIn >> h;
    float f = 0;
    floatIn >> f;
    if (halfIn.rdstate() != floatIn.rdstate()) fail("operator>> stream state differs on " + origin);
    // Through the buffers: tellg() on a stream at its end would set failbit.
    const auto position = [](std::istringstream& s) { return s.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in); };
    if (position(halfIn) != position(floatIn)) fail("operator>> read a different amount of " + origin);
    const unsigned int expected = floatIn.fail() ? sentinel : halfref::halfOfFloat(bitsOf(f)).bits;
    if (h.bits() != expected)
        fail("operator>> of " + origin + " gave " + hex(h.bits()) + ", expected " + hex(expected));
}

// Every finite half comes back from its text exactly (-0 as +0) in the
// default format, at full float precision and in fixed notation.
void checkTextRoundTrip(unsigned int hb) {
    half h;
    h.setBits(static_cast<unsigned short>(hb));
    for (int format = 0; format < 3; ++format) {
        std::ostringstream out;
        if (format == 1) out << std::setprecision(9);
        if (format == 2) out << std::fixed << std::setprecision(30);
        out << h;
        const std::string text = out.str();
        {
            std::ostringstream asFloat;
            asFloat.flags(out.flags());
            asFloat.precision(out.precision());
            asFloat << float(h);
            if (asFloat.str() != text) fail("operator<< of " + hex(hb) + " wrote \"" + text + "\"");
        }
        checkExtraction(text, "the text of " + hex(hb));
        if (h.isFinite()) {
            std::istringstream in(text);
            half back;
            back.setBits(0x5A5A);
            in >> back;
            if (in.fail() || back.bits() != (hb == 0x8000u ? 0u : hb))
                fail("text round trip of " + hex(hb) + " via \"" + text + "\" gave " + hex(back.bits()));
        }
    }
}

unsigned int roundingBits(std::uint8_t b) {
    // Mostly the interesting range 0..10, sometimes huge counts.
    return b < 0xF0 ? b % 12u : 0xFFFFFFFFu - (b & 0x0Fu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    // At most 4 records, so that the text at the end gets its turn and an
    // input stays cheap; the text forms, which are slow, for the first only.
    for (int record = 0; record < 4 && in.remaining() >= 8; ++record) {
        const std::uint32_t fb = in.u32();
        const unsigned int hb = in.u16(), hb2 = in.u16();

        checkFloatToHalf(fb);
        checkHalf(hb, roundingBits(static_cast<std::uint8_t>(fb)));
        checkHalf(hb2, roundingBits(static_cast<std::uint8_t>(fb >> 8)));
        if (record == 0) checkTextRoundTrip(hb);

        for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div}) {
            checkCompound(op, hb, fb, false);
            checkCompound(op, hb, hb2, true);
        }
    }
    checkExtraction(in.text(in.remaining()), "the input text");
    return 0;
}
