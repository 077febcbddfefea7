// SPDX-License-Identifier: Apache-2.0
// Fuzz target for half: float and half bit patterns through every
// conversion, round(n), the compound operators and the text forms, checked
// against a reference of the rounding rule that knows nothing of the
// library's tables or bit tricks. The reference finds the nearest half by a
// search over the ordered half magnitudes, with the midpoint computed
// exactly in double.
//
// Input: up to four 8-byte records (a float pattern, two half patterns),
// then the rest of the input as text for operator>>.

#include "FuzzSupport.h"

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

// The value of a half magnitude pattern 0..0x7C00, read as a progression:
// 0x7C00 is the step after 65504, that is 65536.
double magnitudeValue(unsigned int p) {
    if (p < 0x400u) return std::ldexp(static_cast<double>(p), -24);
    return std::ldexp(static_cast<double>(1024u + (p & 0x3FFu)), static_cast<int>(p >> 10) - 25);
}

struct Expected {
    unsigned int bits;
    bool overflow;
};

// half(f) for the float pattern fb: nearest half magnitude, ties away from
// zero; a zero result is +0 whatever the sign; reaching 0x7C00 from a finite
// input is an overflow. NaNs keep sign and the leading ten payload bits and
// stay NaNs.
Expected referenceHalf(std::uint32_t fb) {
    const unsigned int sign = (fb >> 16) & 0x8000u;
    if ((fb & 0x7F800000u) == 0x7F800000u) {
        const unsigned int payload = (fb & 0x7FFFFFu) >> 13;
        if ((fb & 0x7FFFFFu) == 0) return {sign | 0x7C00u, false};
        return {sign | 0x7C00u | (payload != 0 ? payload : 1u), false};
    }
    const double a = std::fabs(static_cast<double>(floatFromBits(fb)));
    // Largest magnitude pattern whose value is <= a.
    unsigned int lo = 0, hi = 0x7C00u;
    if (magnitudeValue(hi) <= a) return {sign | 0x7C00u, true};
    while (hi - lo > 1) {
        const unsigned int mid = (lo + hi) / 2;
        (magnitudeValue(mid) <= a ? lo : hi) = mid;
    }
    const double midpoint = (magnitudeValue(lo) + magnitudeValue(lo + 1)) / 2; // exact
    const unsigned int r = a >= midpoint ? lo + 1 : lo;
    if (r == 0x7C00u) return {sign | 0x7C00u, true};
    return {r == 0 ? 0u : sign | r, false};
}

// The float pattern of the half pattern h: exact values, NaN payloads moved
// to the leading significand bits.
std::uint32_t referenceFloatBits(unsigned int h) {
    const std::uint32_t sign = (h & 0x8000u) ? 0x80000000u : 0u;
    const unsigned int magnitude = h & 0x7FFFu;
    if (magnitude >= 0x7C00u) return sign | 0x7F800000u | ((magnitude & 0x3FFu) << 13);
    const float v = static_cast<float>(magnitudeValue(magnitude));
    return bitsOf(sign ? -v : v);
}

// h.round(n): the nearest magnitude whose low 10 - n significand bits are
// clear, ties upward; where that reaches 0x7C00, or h is not finite, the
// lower one (the pattern truncated). The sign stays, also on a zero.
unsigned int referenceRound(unsigned int h, unsigned int n) {
    if (n >= 10) return h;
    const unsigned int sign = h & 0x8000u, magnitude = h & 0x7FFFu;
    const unsigned int step = 1u << (10 - n);
    const unsigned int lo = magnitude & ~(step - 1);
    if (magnitude >= 0x7C00u) return sign | lo;
    const double midpoint = (magnitudeValue(lo) + magnitudeValue(lo + step)) / 2;
    unsigned int r = magnitudeValue(magnitude) >= midpoint ? lo + step : lo;
    if (r >= 0x7C00u) r = lo;
    return sign | r;
}

bool isNanBits(unsigned int h) { return (h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0; }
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
    const float bValue = floatFromBits(halfOperand ? referenceFloatBits(operandBits) : operandBits);
    volatile float va = floatFromBits(referenceFloatBits(hb)), vb = bValue;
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
    const Expected e = referenceHalf(bitsOf(result));
    if (out != e.bits) fail(what() + ": got " + hex(out) + ", expected " + hex(e.bits));
    if (overflow != (floatOverflow || e.overflow)) fail(what() + ": overflow flag " + std::to_string(overflow));
}

// ---------------------------------------------------------------- checks

void checkFloatToHalf(std::uint32_t fb) {
    const float f = floatFromBits(fb);
    const Expected e = referenceHalf(fb);
    for (const Observed o : {convertObserved(f), assignObserved(f)}) {
        if (o.bits != e.bits) fail("half(" + hex(fb) + ") = " + hex(o.bits) + ", expected " + hex(e.bits));
        if (o.overflow != e.overflow)
            fail("half(" + hex(fb) + ") overflow flag " + std::to_string(o.overflow) + ", expected " +
                 std::to_string(e.overflow));
        if (isNanFloat(f) && !isNanBits(o.bits)) fail("NaN float " + hex(fb) + " became " + hex(o.bits));
    }
}

void checkHalf(unsigned int hb, unsigned int n) {
    half h;
    h.setBits(static_cast<unsigned short>(hb));
    if (h.bits() != hb) fail("setBits/bits " + hex(hb));

    // To float and back.
    const float f = h;
    if (bitsOf(f) != referenceFloatBits(hb))
        fail("float(" + hex(hb) + ") = " + hex(bitsOf(f)) + ", expected " + hex(referenceFloatBits(hb)));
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
    if (rounded != referenceRound(hb, n))
        fail(hex(hb) + ".round(" + std::to_string(n) + ") = " + hex(rounded) + ", expected " +
             hex(referenceRound(hb, n)));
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
    const unsigned int expected = floatIn.fail() ? sentinel : referenceHalf(bitsOf(f)).bits;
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
