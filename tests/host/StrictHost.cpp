// SPDX-License-Identifier: Apache-2.0
// A host translation unit that includes the umbrella header and instantiates
// every family of the interface, compiled by scripts/check-strict-host.sh
// under the strictest warning set a host may use. It is compiled, not run.

#include <tev_core.h>

#include <sstream>
#include <utility>
#include <vector>

#if TEV_CORE_VERSION < 10000
#error "the version macros serve #if tests"
#endif

namespace host {

using namespace TEV;

// Holds the operators that the signed, unsigned and float vectors share. The arguments are copies,
// so the caller's values stay as they were. No component of b may be zero for integer vectors,
// since b divides twice. With (1, 2) and (3, 4), a becomes (4, 6), then (12, 24), then (4, 6)
// again.
template <class V>
void arithmetic(std::ostream& os, V a, V b) {
    a += b;
    a *= b;
    a /= b;
    os << (a + b) << (a * b) << (a / b) << (a == b) << (a != b) << (a < b) << (a > b) << (a <= b) << (a >= b);
    // Taking one from end() reaches the last component, so the iterators must support arithmetic,
    // not just stepping.
    os << a[0] << *a.begin() << *(a.end() - 1);
}

// Kept apart from the shared operators because the size vectors, whose components are unsigned,
// are not put through subtraction here.
template <class V>
void signedArithmetic(std::ostream& os, V a, V b) {
    a -= b;
    os << (a - b);
}

// Remainder is for the integer vectors only, and b must again have no zero component: 5 and 2 give
// 1, and 1 % 2 is 1 once more.
template <class V>
void integerArithmetic(std::ostream& os, V a, V b) {
    a %= b;
    os << (a % b);
}

// Runs the shared and the signed operators first. Both work on copies, so a still has its initial
// value when the scaling by 2.0f begins.
template <class V>
void floatFamily(std::ostream& os, V a, V b) {
    arithmetic(os, a, b);
    signedArithmetic(os, a, b);
    a *= 2.0f;
    a.min(b);
    a.max(b);
    normalize(a);
    os << (2.0f * a) << dot(a, b) << norm(a) << a.size();
}

// N appears in no parameter, so it cannot be deduced and callers must write it out, as in
// matrices<3>.
template <unsigned int N>
void matrices(std::ostream& os) {
    Matrix<N> m, n(2.0f);
    m(0, 0) = 3.0f;
    m += n;
    m -= n;
    m *= 0.5f;
    m *= n;
    const Vector<float, N> v(1.0f);
    // Inserting the results both uses them, so none is discarded, and requires each result type to
    // have an insertion operator.
    os << m << (m + n) << (m - n) << (2.0f * m) << (m * n) << (m * v) << (m == n) << (m != n) << (m < n) << (m > n)
       << (m <= n) << (m >= n) << *m.begin() << m.end()[-1];
}

// The bool vectors are only written and compared. The others go to the helper that fits their
// component type; a template body is checked in full only for the types it is called with, so a
// type dropped from this list is no longer covered.
void vectors(std::ostream& os) {
    os << bool2(true, false) << bool3(true) << bool4(false) << (bool2(true) == bool2(false));
    arithmetic(os, int2(1, 2), int2(3, 4));
    arithmetic(os, int3(1), int3(2));
    arithmetic(os, int4(1), int4(2));
    signedArithmetic(os, int2(5, 6), int2(1, 1));
    signedArithmetic(os, int3(5), int3(1));
    signedArithmetic(os, int4(5), int4(1));
    integerArithmetic(os, int4(5), int4(2));
    integerArithmetic(os, int3(5), int3(2));
    integerArithmetic(os, int2(5), int2(2));
    arithmetic(os, size2(1u, 2u), size2(3u, 4u));
    arithmetic(os, size3(1u), size3(2u));
    arithmetic(os, size4(1u), size4(2u));
    integerArithmetic(os, size2(5u), size2(2u));
    integerArithmetic(os, size3(5u), size3(2u));
    integerArithmetic(os, size4(5u), size4(2u));
    floatFamily(os, float2(1.0f, 2.0f), float2(3.0f, 4.0f));
    floatFamily(os, float3(1.0f, 2.0f, 3.0f), float3(3.0f));
    floatFamily(os, float4(1.0f, 2.0f, 3.0f, 4.0f), float4(3.0f));
    os << cross(float3(1.0f, 0.0f, 0.0f), float3(0.0f, 1.0f, 0.0f));
    // Evaluated while compiling, so it holds the functions to constexpr and checks their values
    // although the program is not run: 64 is a power of two itself, and the next one from 65 is
    // 128.
    static_assert(isPowerOfTwo(64u) && nextPowerOfTwo(65u) == 128u, "constexpr powers of two");
}

void kernels(std::ostream& os) {
    std::vector<float4> data(8, float4(1.0f, 2.0f, 3.0f, 4.0f));
    // The kernels take a half-open range, as a pointer to the first element and one past the last.
    Normalize(data.data(), data.data() + data.size());
    Homogenize(data.data(), data.data() + data.size());
    Transform(float4x4(), data.data(), data.data() + data.size());
    // The SSE variants are compiled in any case, but may be called only on a processor that has
    // the instructions, hence the test at run time.
    if (SupportsSSE()) {
        NormalizeSSE(data.data(), data.data() + data.size());
        NormalizeFastSSE(data.data(), data.data() + data.size());
        HomogenizeSSE(data.data(), data.data() + data.size());
        TransformSSE(float4x4(), data.data(), data.data() + data.size());
    }
    os << data[0];
}

void halves(std::ostream& os, std::istream& is) {
    // The second initializer uses the equals sign, so it compiles only while the conversion from
    // float to half is implicit. The assignment of h to a float further down needs the same in the
    // other direction.
    half h(1.5f), g = 2.0f;
    h += g;
    h -= 1.0f;
    h *= g;
    h /= 3.0f;
    h = -h;
    g = h.round(5);
    const float f = h;
    os << h << f << g.bits() << h.isFinite() << h.isNormalized() << h.isDenormalized() << h.isZero() << h.isNan()
       << h.isInfinity() << h.isNegative() << half::posInf() << half::negInf() << half::qNan() << half::sNan();
    g.setBits(0x3C00u);
    is >> h;
    std::vector<half> hs(4, g);
    std::vector<float> fs(4, 1.0f);
    // The output is a bare pointer with no length, so the destination must already hold as many
    // elements as the source range; both vectors have four.
    HalfToFloat(hs.data(), hs.data() + hs.size(), fs.data());
    FloatToHalf(fs.data(), fs.data() + fs.size(), hs.data());
    os << HalfArrayImplementationName(HalfArrayImplementationInUse());
}

void regions(std::ostream& os) {
    BoundingRect r(float2(0.0f, 0.0f), float2(2.0f, 3.0f));
    BoundingRegion w(float2(1.0f, 1.0f), float2(4.0f, 4.0f));
    BoundingRegion moved(std::move(w));
    // Gives w a value again after the move, so the comparisons below do not depend on what a
    // moved-from region holds.
    w = moved;
    r.include(moved);
    r.include(float2(5.0f, 5.0f));
    r.intersect(BoundingRect::infinitePlane());
    // Neither component may be negative: the library would throw an InternalException, which
    // nothing in this program catches.
    r.outset(float2(1.0f, 1.0f));
    r.inset(float2(0.5f, 0.5f));
    r.transform(float2x2());
    r.translate(float2(1.0f, -1.0f));
    os << r << moved << (r == BoundingRect()) << (r != BoundingRect()) << (moved == w) << (moved != w) << r.area()
       << r.width() << r.height() << r.minimum() << r.maximum() << r.convexHull().size() << r.toString()
       << (r.representation() == BoundingRegionBase::eRectangle);
    // The offset is signed and may be negative, while the size is unsigned, so the two take
    // different vector types.
    IntegerRect pixels(int2(-1, 2), size2(3u, 4u));
    int2 offset(1, 1);
    size2 size(2u, 2u);
    pixels.setOffset(offset);
    pixels.setSize(size);
    pixels.translate(int2(1, 1));
    os << pixels << pixels.width() << pixels.height() << pixels.isEmpty() << (pixels == IntegerRect())
       << (pixels != IntegerRect()) << pixels.offset() << pixels.size();
}

void exceptions(std::ostream& os) {
    try {
        // Thrown as the derived type and caught as its base, so a host needs only the base handler
        // to reach the file, line and message.
        throw InternalException(__FILE__, __LINE__, "host");
    } catch (const LogicalException& e) {
        os << e << e.file() << e.line() << e.message() << e.what();
    }
    const ParameterException p(__FILE__, 1, "p");
    const ResourceException r(__FILE__, 2u, "r");
    // The empty braces value-initialize the condition, which needs no enumerator name, and the
    // cast below turns it into a printable integer.
    const CPURuntimeException c(CPURuntimeException::ExceptionCondition{});
    os << p << r << c << r.line() << static_cast<int>(c.condition());
}

void logging(std::ostream& os) {
    using namespace TEV::Logging;
    const LogManager::LogIndex channel{0, "TEV_STRICT_HOST"};
    // The two loggers cover the constructors without and with a level. They are named objects, so
    // they last until the function returns; an unnamed one would end with its own statement.
    FunctionLogger trace("Host", "logging", channel);
    FunctionLogger levelled("Host", "levelled", 1, channel);
    if (LogManager::instance().isEnabled(1, channel) && LogManager::instance().isEnabled(channel)) {
        LogStream& stream = LogManager::instance().getLogStream(channel);
        // Held to the end of this block, so the indent, the prefix and the text are all handled
        // under one lock.
        LogStreamLocker lock(&stream);
        stream.setIndent(stream.getIndent() + 1);
        stream.setPrefixItems(LoggingInserter::DateTime | LoggingInserter::ThreadId);
        stream.ostr() << "host\n";
    }
    os << "logged";
}

void platform(std::ostream& os) {
    SimpleTimer timer;
    // The elapsed time is read only after a start and a stop, in that order.
    timer.startTimer();
    timer.stopTimer();
    const ThreadID self;
    os << timer.getElapsedTime(SimpleTimer::Microseconds) << self.asString() << (self == ThreadID())
       << (self != ThreadID()) << (self < ThreadID()) << getNumberOfCores();
    // Hands back the pointer just read, which exercises both functions without installing a
    // different one.
    SetKOBGetAddressProc(GetKOBGetAddressProc());
    os << versionString() << versionNumber() << TEV_CORE_VERSION_STRING;
}

} // namespace host

// These calls are what instantiate the templates, the matrices at sizes 2, 3 and 4. The input
// stream holds the single number that halves() extracts, and the exit code is 1 if nothing at all
// was written.
int main() {
    std::ostringstream os;
    std::istringstream is("0.5");
    host::vectors(os);
    host::matrices<2>(os);
    host::matrices<3>(os);
    host::matrices<4>(os);
    host::kernels(os);
    host::halves(os, is);
    host::regions(os);
    host::exceptions(os);
    host::logging(os);
    host::platform(os);
    return os.str().empty() ? 1 : 0;
}
