// SPDX-License-Identifier: Apache-2.0
// Fuzz target for the regions: the input is a program of region operations
// on two rectangles, two wrappers and a hull-based region of this file's
// own, with finite, infinite and NaN coordinates. After every operation the
// invariants that hold for all inputs are checked:
//   - transform never leaves a NaN coordinate;
//   - an operation between two rectangles, and a query of a wrapper, never
//     allocates; a wrapper allocates once, to create its rectangle;
//   - a wrapper behaves exactly like a rectangle that gets the same
//     operations (its shadow), except where holding nothing differs;
//   - a rectangle argument and a hull region with the same corners give the
//     same results;
//   - copies, clones and assigned wrappers are independent of the original;
//   - outset and inset throw exactly on a negative or NaN margin and then
//     change nothing;
//   - on finite operands the containment laws of the algebra.
// Not checked, because they are not promised: dilate, erode, translate and
// outset with infinite arguments may add opposite infinities into a NaN.

#include "FuzzSupport.h"
#include "support/CountingAllocator.h"

#include <tev_core.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using namespace TEV;
using fuzz::bitsOf;
using fuzz::fail;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------- a region of another class

// A region held as a list of points whose convex hull it claims to be (the
// rectangles only look at the rectangle around them). Its own operations
// work on that rectangle; the fuzzer uses it as an argument.
class PointHull : public BoundingRegionBase {
public:
    std::vector<float2> points;

    PointHull* clone() const override { return new PointHull(*this); }
    bool isEmpty() const override { return points.empty(); }
    void makeNowhere() override { points.clear(); }
    void makeEverywhere() override { setRect(BoundingRect::infinitePlane()); }
    void include(const BoundingRegionBase& region) override {
        for (const float2& p : region.convexHull())
            points.push_back(p);
    }
    void include(const float2& point) override { points.push_back(point); }
    bool contains(const BoundingRegionBase& region) const override { return boundingRect().contains(region); }
    bool contains(const float2& point) const override { return boundingRect().contains(point); }
    void intersect(const BoundingRegionBase& region) override {
        onRect([&](BoundingRect& r) { r.intersect(region); });
    }
    void subtract(const BoundingRegionBase& region) override {
        onRect([&](BoundingRect& r) { r.subtract(region); });
    }
    void dilate(const BoundingRegionBase& region) override {
        onRect([&](BoundingRect& r) { r.dilate(region); });
    }
    void erode(const BoundingRect& rect) override {
        onRect([&](BoundingRect& r) { r.erode(rect); });
    }
    void transform(const float2x2& matrix) override {
        for (float2& p : points)
            p = matrix * p;
    }
    void translate(const float2& offset) override {
        for (float2& p : points)
            p += offset;
    }
    std::vector<float2> convexHull() const override { return points; }
    BoundingRect boundingRect() const override {
        BoundingRect r;
        for (const float2& p : points)
            r.include(p);
        return r;
    }
    std::string toString() const override { return "hull of " + std::to_string(points.size()); }

private:
    template <class F>
    void onRect(F f) {
        BoundingRect r = boundingRect();
        f(r);
        setRect(r);
    }
    void setRect(const BoundingRect& r) { points = r.convexHull(); }
};

// ---------------------------------------------------------------- helpers

// Corners equal to the bit, any NaN matching any NaN.
bool same(const BoundingRect& a, const BoundingRect& b) {
    return support::sameBitsOrNaN(a.minimum().x, b.minimum().x) &&
           support::sameBitsOrNaN(a.minimum().y, b.minimum().y) &&
           support::sameBitsOrNaN(a.maximum().x, b.maximum().x) &&
           support::sameBitsOrNaN(a.maximum().y, b.maximum().y);
}

// Equal values, any NaN matching any NaN: -0 and +0 are the same point.
bool sameValues(const BoundingRect& a, const BoundingRect& b) {
    return support::sameValueOrNaN(a.minimum().x, b.minimum().x) &&
           support::sameValueOrNaN(a.minimum().y, b.minimum().y) &&
           support::sameValueOrNaN(a.maximum().x, b.maximum().x) &&
           support::sameValueOrNaN(a.maximum().y, b.maximum().y);
}

bool hasNaN(const BoundingRect& r) {
    return std::isnan(r.minimum().x) || std::isnan(r.minimum().y) || std::isnan(r.maximum().x) ||
           std::isnan(r.maximum().y);
}

bool finite(float v) { return std::isfinite(v); }
bool finite(const float2& v) { return finite(v.x) && finite(v.y); }
bool finite(const BoundingRect& r) { return finite(r.minimum()) && finite(r.maximum()); }

bool isCanonicalEmpty(const BoundingRect& r) { return same(r, BoundingRect()); }

std::string describe(const BoundingRect& r) {
    std::ostringstream os;
    os.precision(9);
    os << "[" << r.minimum() << " .. " << r.maximum() << "]";
    return os.str();
}

std::string describe(const float2& v) {
    std::ostringstream os;
    os.precision(9);
    os << v;
    return os.str();
}

// Interval containment, computed here rather than by the library.
bool rectHolds(const BoundingRect& outer, const float2& p) {
    return outer.minimum().x <= p.x && p.x <= outer.maximum().x && outer.minimum().y <= p.y &&
           p.y <= outer.maximum().y;
}
bool rectHolds(const BoundingRect& outer, const BoundingRect& inner) {
    return rectHolds(outer, inner.minimum()) && rectHolds(outer, inner.maximum());
}

// Coordinates: mostly small integers, where every operation is exact, plus
// the extremes; sometimes a raw float pattern.
const float kPalette[] = {0.0f,
                          1.0f,
                          -1.0f,
                          2.0f,
                          -2.0f,
                          0.5f,
                          3.0f,
                          -4.0f,
                          7.0f,
                          100.0f,
                          -100.0f,
                          -0.0f,
                          1e30f,
                          -1e30f,
                          FLT_MAX,
                          -FLT_MAX,
                          kInf,
                          -kInf,
                          std::numeric_limits<float>::quiet_NaN(),
                          FLT_TRUE_MIN};
constexpr unsigned int kPaletteSize = sizeof kPalette / sizeof kPalette[0];

class Decoder {
public:
    explicit Decoder(fuzz::ByteReader& in) : in_(in) {}
    float coordinate() {
        const std::uint8_t b = in_.byte();
        return b < 0xE0 ? kPalette[b % kPaletteSize] : fuzz::floatFromBits(in_.u32());
    }
    float2 point() {
        const float x = coordinate();
        return float2(x, coordinate());
    }
    float2x2 matrix() {
        float2x2 m;
        m(0, 0) = coordinate();
        m(0, 1) = coordinate();
        m(1, 0) = coordinate();
        m(1, 1) = coordinate();
        return m;
    }

private:
    fuzz::ByteReader& in_;
};

// ---------------------------------------------------------------- the program

enum Kind : unsigned int {
    kIncludeRegion,
    kIncludePoint,
    kContainsRegion,
    kContainsPoint,
    kIntersect,
    kSubtract,
    kDilate,
    kErode,
    kTransform,
    kOutset,
    kInset,
    kTranslate,
    kMakeNowhere,
    kMakeEverywhere,
    kSetCorners,
    kCopies,
    kQueries,
    kSetHull,
    kKinds
};

const char* const kKindNames[] = {
    "include(region)", "include(point)", "contains(region)", "contains(point)", "intersect", "subtract",
    "dilate",          "erode",          "transform",        "outset",          "inset",     "translate",
    "makeNowhere",     "makeEverywhere", "set corners",      "copies",          "queries",   "set hull"};

struct Action {
    Kind kind;
    const BoundingRegionBase* argument; // the region argument, for the kinds that take one
    BoundingRect erodeBy;               // erode's argument
    float2 point;
    float2x2 matrix;
};

// What an operation returned and whether it threw.
struct Outcome {
    bool answer = false;
    bool threw = false;
};

// Applies a changing operation or a containment query to any region.
Outcome apply(BoundingRegionBase& target, const Action& a) {
    Outcome o;
    switch (a.kind) {
    case kIncludeRegion: target.include(*a.argument); break;
    case kIncludePoint: target.include(a.point); break;
    case kContainsRegion: o.answer = target.contains(*a.argument); break;
    case kContainsPoint: o.answer = target.contains(a.point); break;
    case kIntersect: target.intersect(*a.argument); break;
    case kSubtract: target.subtract(*a.argument); break;
    case kDilate: target.dilate(*a.argument); break;
    case kErode: target.erode(a.erodeBy); break;
    case kTransform: target.transform(a.matrix); break;
    case kOutset:
    case kInset:
        try {
            if (a.kind == kOutset)
                target.outset(a.point);
            else
                target.inset(a.point);
        } catch (const InternalException& e) {
            o.threw = true;
            const int line = a.kind == kOutset ? 36 : 44;
            if (e.line() != line) fail("margin exception with line " + std::to_string(e.line()));
        }
        break;
    case kTranslate: target.translate(a.point); break;
    case kMakeNowhere: target.makeNowhere(); break;
    case kMakeEverywhere: target.makeEverywhere(); break;
    default: break;
    }
    return o;
}

bool takesRegion(Kind k) {
    return k == kIncludeRegion || k == kContainsRegion || k == kIntersect || k == kSubtract || k == kDilate;
}
bool isQuery(Kind k) { return k == kContainsRegion || k == kContainsPoint; }
bool isMargin(Kind k) { return k == kOutset || k == kInset; }

class Program {
public:
    void run(fuzz::ByteReader& in) {
        Decoder d(in);
        // Operations stop well before a long input is used up: the state
        // space is small, and short programs keep the rate high.
        for (int step = 0; step < 32 && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            const std::uint8_t slots = in.byte();
            Action a;
            a.kind = static_cast<Kind>(op % kKinds);
            a.argument = region(slots >> 4);
            a.erodeBy = (slots & 0x80) ? rects_[(slots >> 4) & 1] : a.argument->boundingRect();
            if (a.kind == kIncludePoint || a.kind == kContainsPoint || isMargin(a.kind) || a.kind == kTranslate ||
                a.kind == kSetCorners)
                a.point = d.point();
            if (a.kind == kTransform) a.matrix = d.matrix();
            kind_ = a.kind;
            step_ = step;

            if (a.kind == kSetHull) {
                hull_.points.clear();
                for (unsigned int n = slots & 7u; n > 0; --n)
                    hull_.points.push_back(d.point());
                continue;
            }
            const unsigned int target = slots & 3u;
            if (target < 2)
                onRect(rects_[target], a, d);
            else
                onWrapper(target - 2, a, d);
        }
    }

private:
    // 0, 1: the rectangles; 2, 3: the wrappers; 4 and up: the hull region.
    const BoundingRegionBase* region(unsigned int i) const {
        switch (i % 5) {
        case 0: return &rects_[0];
        case 1: return &rects_[1];
        case 2: return &wrappers_[0];
        case 3: return &wrappers_[1];
        default: return &hull_;
        }
    }
    bool argumentIsRect(const Action& a) const { return a.argument == &rects_[0] || a.argument == &rects_[1]; }

    [[noreturn]] void broken(const std::string& message) const {
        fail(std::string(kKindNames[kind_]) + " at step " + std::to_string(step_) + ": " + message);
    }

    // ------------------------------------------------------------ rectangles

    void onRect(BoundingRect& r, const Action& a, Decoder& d) {
        const BoundingRect before = r;
        const BoundingRect arg = a.argument->boundingRect();
        switch (a.kind) {
        case kSetCorners: {
            const float2 q = d.point();
            r = BoundingRect(a.point, q);
            checkCorners(r, a.point, q);
            return;
        }
        case kCopies: {
            std::unique_ptr<BoundingRect> c(r.clone());
            if (!same(*c, r)) broken("clone differs");
            c->makeEverywhere();
            if (!same(r, before)) broken("changing a clone changed the original");
            return;
        }
        case kQueries: queries(r); return;
        default: break;
        }

        // The operation itself, counting allocations where the argument is a
        // rectangle (a hull region's hull is a vector).
        const long allocationsBefore = support::threadAllocationCalls();
        const Outcome o = apply(r, a);
        const long allocations = support::threadAllocationCalls() - allocationsBefore;
        const bool rectArgument = !takesRegion(a.kind) || argumentIsRect(a);
        if (rectArgument && !o.threw && allocations != 0)
            broken(std::to_string(allocations) + " allocations between rectangles");

        checkMargin(a, o, before, r);
        checkTransform(a, before, r);
        checkLaws(a, o, before, arg, r);

        // The same operation with a hull region of the argument's corners
        // must give the same rectangle (up to the sign of zero) and the same answer, where the
        // argument is a non-empty rectangle without NaN coordinates.
        if (takesRegion(a.kind) && argumentIsRect(a) && !arg.isEmpty() && !hasNaN(arg)) {
            PointHull corners;
            corners.points = arg.convexHull();
            BoundingRect twin = before;
            Action viaHull = a;
            viaHull.argument = &corners;
            const Outcome t = apply(twin, viaHull);
            // The hull rectangle of a corner with -0 beside +0 may take the
            // other zero: same points, another sign.
            if (!sameValues(twin, r) || t.answer != o.answer)
                broken("a rectangle and a hull region of its corners disagree: " + describe(r) + " vs " +
                       describe(twin));
        }
    }

    void checkCorners(const BoundingRect& r, const float2& p, const float2& q) const {
        // Per axis the minimum and maximum of the two, NaN ignored; both NaN
        // leave the axis at its infinities.
        const auto axis = [](float u, float v, float& lo, float& hi) {
            lo = kInf;
            hi = -kInf;
            for (float w : {u, v}) {
                if (w < lo) lo = w;
                if (w > hi) hi = w;
            }
        };
        float x0, x1, y0, y1;
        axis(p.x, q.x, x0, x1);
        axis(p.y, q.y, y0, y1);
        if (!support::sameBitsOrNaN(r.minimum().x, x0) || !support::sameBitsOrNaN(r.maximum().x, x1) ||
            !support::sameBitsOrNaN(r.minimum().y, y0) || !support::sameBitsOrNaN(r.maximum().y, y1))
            broken("corners of " + describe(p) + ", " + describe(q) + " give " + describe(r));
    }

    // A margin that is not both >= 0 throws and changes nothing; any other
    // margin never throws.
    void checkMargin(const Action& a, const Outcome& o, const BoundingRect& before, const BoundingRect& after) const {
        if (!isMargin(a.kind)) return;
        const bool valid = a.point.x >= 0.f && a.point.y >= 0.f;
        if (o.threw == valid) broken("margin " + describe(a.point) + (valid ? " threw" : " did not throw"));
        if (o.threw && !same(before, after)) broken("a rejected margin changed the region");
    }

    void checkTransform(const Action& a, const BoundingRect& before, const BoundingRect& after) const {
        if (a.kind != kTransform) return;
        if (hasNaN(after)) broken("NaN coordinate from " + describe(before) + ": " + describe(after));
        if (before.isEmpty()) {
            if (!isCanonicalEmpty(after)) broken("an empty rectangle did not become the canonical one");
            return;
        }
        if (after.isEmpty()) broken("a non-empty rectangle became empty: " + describe(after));
        // The rectangle around the corner images: by the matrix product
        // where no image has a NaN, otherwise every image by the NaN-free
        // rule (products rounded one by one, a NaN product counts as 0,
        // opposite infinities go to the larger matrix element, the p.y term
        // on a tie).
        const float2x2& m = a.matrix;
        const std::vector<float2> corners = before.convexHull();
        bool sawNaN = false;
        for (const float2& p : corners) {
            const float2 q = m * p;
            sawNaN = sawNaN || q.x != q.x || q.y != q.y;
        }
        const auto safe = [&](unsigned int row, const float2& p) {
            float t0 = m(row, 0) * p.x, t1 = m(row, 1) * p.y;
            if (t0 != t0) t0 = 0;
            if (t1 != t1) t1 = 0;
            const float sum = t0 + t1;
            if (sum == sum) return sum;
            return std::fabs(m(row, 1)) < std::fabs(m(row, 0)) ? t0 : t1;
        };
        BoundingRect expected;
        for (const float2& p : corners)
            expected.include(sawNaN ? float2(safe(0, p), safe(1, p)) : m * p);
        if (!same(after, expected))
            broken("transform of " + describe(before) + " gave " + describe(after) + ", expected " +
                   describe(expected));
    }

    // The algebra on finite, non-empty operands. Each law is monotone in
    // the rounding, so it holds exactly in floats.
    void checkLaws(const Action& a, const Outcome& o, const BoundingRect& t, const BoundingRect& arg,
                   const BoundingRect& r) const {
        if (!finite(t) || t.isEmpty()) return;
        const bool argUsable = finite(arg) && !arg.isEmpty();
        const float2 origin(0, 0);
        switch (a.kind) {
        case kIncludeRegion:
            if (argUsable && !(rectHolds(r, t) && rectHolds(r, arg))) broken("the union misses an operand");
            break;
        case kIncludePoint:
            if (finite(a.point) && !(rectHolds(r, t) && rectHolds(r, a.point))) broken("include(point) misses");
            break;
        case kContainsRegion:
            if (argUsable && argumentIsRect(a) && o.answer != rectHolds(t, arg)) broken("contains(rect) is wrong");
            break;
        case kContainsPoint:
            if (o.answer != rectHolds(t, a.point)) broken("contains(point) is wrong");
            break;
        case kIntersect:
            if (argUsable && !r.isEmpty() && !(rectHolds(t, r) && rectHolds(arg, r)))
                broken("the intersection " + describe(r) + " is not inside both operands");
            if (argUsable && r.isEmpty() != (t.maximum().x < arg.minimum().x || arg.maximum().x < t.minimum().x ||
                                             t.maximum().y < arg.minimum().y || arg.maximum().y < t.minimum().y))
                broken("the intersection is empty exactly when the operands are apart");
            break;
        case kSubtract:
            if (argUsable) checkSubtract(t, arg, r);
            break;
        case kDilate:
            if (argUsable && rectHolds(arg, origin) && !rectHolds(r, t)) broken("dilating around the origin shrank");
            break;
        case kErode:
            if (finite(a.erodeBy) && !a.erodeBy.isEmpty() && rectHolds(a.erodeBy, origin) && !r.isEmpty() &&
                !rectHolds(t, r))
                broken("eroding around the origin grew");
            break;
        case kOutset:
            if (finite(a.point) && a.point.x >= 0 && a.point.y >= 0 && !rectHolds(r, t)) broken("outset shrank");
            break;
        case kInset:
            if (finite(a.point) && a.point.x >= 0 && a.point.y >= 0 && !r.isEmpty() && !rectHolds(t, r))
                broken("inset grew");
            break;
        default: break;
        }
    }

    // What is left lies in t and keeps every point of t outside the cut-out
    // rectangle; sampled at every combination of the edges and midpoints.
    void checkSubtract(const BoundingRect& t, const BoundingRect& cut, const BoundingRect& r) const {
        const float xs[] = {t.minimum().x,
                            t.maximum().x,
                            cut.minimum().x,
                            cut.maximum().x,
                            t.minimum().x / 2 + t.maximum().x / 2,
                            cut.minimum().x / 2 + cut.maximum().x / 2};
        const float ys[] = {t.minimum().y,
                            t.maximum().y,
                            cut.minimum().y,
                            cut.maximum().y,
                            t.minimum().y / 2 + t.maximum().y / 2,
                            cut.minimum().y / 2 + cut.maximum().y / 2};
        for (float x : xs) {
            for (float y : ys) {
                const float2 p(x, y);
                if (rectHolds(r, p) && !rectHolds(t, p)) broken("the difference grew at " + describe(p));
                if (rectHolds(t, p) && !rectHolds(cut, p) && !rectHolds(r, p))
                    broken("the difference lost " + describe(p));
            }
        }
    }

    void queries(const BoundingRect& r) const {
        const long allocationsBefore = support::threadAllocationCalls();
        const bool empty = r.isEmpty();
        const BoundingRect copy = r.boundingRect();
        const bool equal = r == copy;
        const float area = r.area();
        const float width = r.width(), height = r.height();
        if (support::threadAllocationCalls() != allocationsBefore) broken("a rectangle query allocated");

        if (!same(copy, r)) broken("boundingRect is not the rectangle");
        if (equal == hasNaN(r) || (r != copy) == equal) broken("equality with itself");
        if (empty != (r.maximum().x < r.minimum().x || r.maximum().y < r.minimum().y)) broken("isEmpty");
        const bool positive = r.minimum().x < r.maximum().x && r.minimum().y < r.maximum().y;
        if (!positive && area != 0.0f) broken("area of a degenerate rectangle");
        if (!(area >= 0.0f)) broken("negative or NaN area"); // a product of tiny sides may underflow to 0
        if (!support::sameBitsOrNaN(width, r.maximum().x - r.minimum().x) ||
            !support::sameBitsOrNaN(height, r.maximum().y - r.minimum().y))
            broken("width or height");

        const std::vector<float2> hull = r.convexHull();
        if (hull.empty() != empty || (!empty && hull.size() != 4)) broken("hull size");
        if (!empty) {
            const float2 expected[4] = {float2(r.minimum().x, r.minimum().y), float2(r.maximum().x, r.minimum().y),
                                        float2(r.maximum().x, r.maximum().y), float2(r.minimum().x, r.maximum().y)};
            for (int i = 0; i < 4; ++i) {
                if (!support::sameBitsOrNaN(hull[i].x, expected[i].x) ||
                    !support::sameBitsOrNaN(hull[i].y, expected[i].y))
                    broken("hull corner " + std::to_string(i));
            }
        }
        const std::string text = r.toString();
        if ((text == "Empty") != empty) broken("toString \"" + text + "\"");
        std::ostringstream os;
        os << static_cast<const BoundingRegionBase&>(r);
        if (os.str() != text) broken("operator<< differs from toString");
        if (r.representation() != BoundingRegionBase::eRectangle) broken("representation");
    }

    // ------------------------------------------------------------ wrappers

    // The wrapper against its shadow rectangle: while it holds a rectangle
    // it is that rectangle; holding nothing, its shadow is the canonical
    // empty rectangle.
    void checkShadow(unsigned int i) const {
        const BoundingRegion& w = wrappers_[i];
        const BoundingRect& s = shadows_[i];
        const long allocationsBefore = support::threadAllocationCalls();
        const bool held = w.representation() == BoundingRegionBase::eRectangle;
        const BoundingRect r = w.boundingRect();
        const bool empty = w.isEmpty();
        if (support::threadAllocationCalls() != allocationsBefore) broken("a wrapper query allocated");
        if (held != held_[i]) broken(held ? "the wrapper holds a rectangle" : "the wrapper holds nothing");
        if (!same(r, s)) broken("wrapper " + describe(r) + " but shadow " + describe(s));
        if (empty != s.isEmpty()) broken("wrapper and shadow differ in emptiness");
        if (!held && !isCanonicalEmpty(s)) broken("holding nothing, yet the shadow is " + describe(s));
    }

    void onWrapper(unsigned int i, const Action& a, Decoder& d) {
        BoundingRegion& w = wrappers_[i];
        BoundingRect& s = shadows_[i];
        switch (a.kind) {
        case kSetCorners: {
            const float2 q = d.point();
            w = BoundingRegion(a.point, q);
            s = BoundingRect(a.point, q);
            held_[i] = true;
            checkShadow(i);
            return;
        }
        case kCopies: copies(i); return;
        case kQueries: wrapperQueries(i); return;
        default: break;
        }

        // An argument that is this very wrapper may be changed by the call
        // itself (a wrapper holding nothing creates its rectangle first), so
        // the shadow cannot follow it; only the invariants are checked then.
        const bool aliased = a.argument == &w;
        const bool wasHeld = held_[i];
        const long allocationsBefore = support::threadAllocationCalls();
        const Outcome o = apply(w, a);
        const long allocations = support::threadAllocationCalls() - allocationsBefore;

        const bool changing = !isQuery(a.kind) && a.kind != kMakeNowhere && !o.threw;
        if (changing) held_[i] = true;
        if (a.kind == kMakeNowhere) held_[i] = false;
        // A rejected margin allocates the exception's texts; not counted.
        if ((!takesRegion(a.kind) || argumentIsRect(a)) && !o.threw) {
            const long expected = changing && !wasHeld ? 1 : 0;
            if (allocations != expected)
                broken(std::to_string(allocations) + " allocations in the wrapper, expected " +
                       std::to_string(expected));
        }
        if (a.kind == kTransform && hasNaN(w.boundingRect())) broken("NaN coordinate in a transformed wrapper");
        if (isMargin(a.kind) && o.threw == (a.point.x >= 0.f && a.point.y >= 0.f)) broken("margin check");

        if (aliased) {
            s = w.boundingRect();
            return;
        }
        const BoundingRect shadowBefore = s;
        const Outcome t = apply(s, a);
        if (a.kind == kMakeNowhere) s = BoundingRect();
        if (isQuery(a.kind) && o.answer != (wasHeld && t.answer)) broken("wrapper and shadow answer differently");
        if (o.threw != t.threw) broken("wrapper and shadow throw differently");
        if (o.threw && !same(shadowBefore, s)) broken("a rejected margin changed the shadow");
        checkShadow(i);
    }

    std::string snapshot(const BoundingRegion& w) const {
        return std::to_string(w.representation()) + " " + describe(w.boundingRect()) + " " + w.toString();
    }

    // Copies made by the copy constructor, clone() and assignment are deep:
    // changing the original leaves them alone, and the other way round.
    void copies(unsigned int i) {
        BoundingRegion& w = wrappers_[i];
        BoundingRegion copied(w);
        std::unique_ptr<BoundingRegion> cloned(w.clone());
        BoundingRegion assigned(float2(5, 5), float2(6, 6));
        assigned = w;
        const std::string original = snapshot(w);
        for (const BoundingRegion* c : {&copied, cloned.get(), &assigned}) {
            if (snapshot(*c) != original) broken("a copy differs: " + snapshot(*c) + " vs " + original);
            if (held_[i] && !hasNaN(w.boundingRect()) && !(*c == w)) broken("a copy is unequal to its original");
        }
        const BoundingRegion& self = w;
        w = self; // self-assignment changes nothing
        if (snapshot(w) != original) broken("self-assignment changed the wrapper");

        // Change the original: to the whole plane, or away from it.
        const bool plane = same(w.boundingRect(), BoundingRect::infinitePlane());
        if (plane) {
            w.makeNowhere();
            shadows_[i] = BoundingRect();
            held_[i] = false;
        } else {
            w.makeEverywhere();
            shadows_[i] = BoundingRect::infinitePlane();
            held_[i] = true;
        }
        for (const BoundingRegion* c : {&copied, cloned.get(), &assigned}) {
            if (snapshot(*c) != original) broken("changing the original changed a copy");
        }
        const std::string changed = snapshot(w);
        copied.translate(float2(1, 1));
        cloned->makeNowhere();
        assigned.include(float2(1e6f, -1e6f));
        if (snapshot(w) != changed) broken("changing a copy changed the original");
        checkShadow(i);
    }

    void wrapperQueries(unsigned int i) const {
        const BoundingRegion& w = wrappers_[i];
        const BoundingRect& s = shadows_[i];
        checkShadow(i);
        const bool held = held_[i];
        const std::string text = w.toString();
        if (text != (held ? s.toString() : std::string("[]"))) broken("wrapper toString \"" + text + "\"");
        std::ostringstream os;
        os << static_cast<const BoundingRegionBase&>(w);
        if (os.str() != text) broken("operator<< of a wrapper differs from toString");
        const std::vector<float2> hull = w.convexHull();
        const std::vector<float2> shadowHull = held ? s.convexHull() : std::vector<float2>();
        if (hull.size() != shadowHull.size()) broken("wrapper hull size");
        for (std::size_t k = 0; k < hull.size(); ++k) {
            if (!support::sameBitsOrNaN(hull[k].x, shadowHull[k].x) ||
                !support::sameBitsOrNaN(hull[k].y, shadowHull[k].y))
                broken("wrapper hull corner");
        }
        // Equality of point sets against the other wrapper, from the
        // definition: both empty, or each contains the other.
        const BoundingRegion& other = wrappers_[1 - i];
        const bool expected = (w.isEmpty() && other.isEmpty()) || (w.contains(other) && other.contains(w));
        if ((w == other) != expected || (w != other) == expected) broken("wrapper equality");
        if (!held && w.contains(BoundingRegion())) broken("a wrapper holding nothing contains something");
    }

    BoundingRect rects_[2];
    BoundingRegion wrappers_[2];
    BoundingRect shadows_[2];
    bool held_[2] = {false, false};
    PointHull hull_;
    // The operation being checked, for the messages.
    Kind kind_ = kIncludeRegion;
    int step_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    Program program;
    program.run(in);
    return 0;
}
