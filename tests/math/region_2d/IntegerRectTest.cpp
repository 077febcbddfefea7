// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace TEV;

// Tests IntegerRect, a signed offset with an unsigned size, through its emptiness, text,
// accessors, translation and equality. A rectangle is empty as soon as its width or height is
// zero, and its text is then "Empty" whatever its offset. Equality nevertheless compares the
// stored fields, so two empty rectangles can differ. The lowest int is written as -2147483647 - 1,
// since 2147483648 does not fit a 32-bit int.
TEST(IntegerRect, EmptinessAndText) {
    struct Row {
        IntegerRect r;
        bool empty;
        const char* text;
        const char* label;
    } rowsTable[] = {
        {IntegerRect(), true, "Empty", "default"},
        {IntegerRect(int2(1, -2), size2(3, 4)), false, "[o=(1, -2), s=(3, 4)]", "offset and size"},
        {IntegerRect(int2(7, 7), size2(0, 5)), true, "Empty", "no width"},
        {IntegerRect(int2(-7, 7), size2(5, 0)), true, "Empty", "no height"},
        {IntegerRect(int2(-2147483647 - 1, 0), size2(4294967295u, 1)), false,
         "[o=(-2147483648, 0), s=(4294967295, 1)]", "extreme components"},
    };
    for (const Row& row : rowsTable) {
        EXPECT_EQ(row.r.isEmpty(), row.empty) << row.label;
        EXPECT_EQ(row.r.toString(), row.text) << row.label;
        std::ostringstream os;
        // Inserted directly under std::hex, a width of 10 would read as "a"; the output must match
        // toString instead.
        os << std::hex << std::showpos << "<" << row.r << ">";
        EXPECT_EQ(os.str(), std::string("<") + row.text + ">")
            << row.label << ": the stream's flags do not reach the text";
    }
}

TEST(IntegerRect, AccessorsAndTranslate) {
    IntegerRect r(int2(1, 1), size2(2, 3));
    EXPECT_EQ(r.offset(), int2(1, 1));
    EXPECT_EQ(r.size(), size2(2, 3));
    EXPECT_EQ(r.width(), 2u);
    EXPECT_EQ(r.height(), 3u);
    r.translate(int2(-3, 2));
    EXPECT_EQ(r, IntegerRect(int2(-2, 3), size2(2, 3)));

    // Named variables are passed to the setters so that the check below can show that the caller's
    // offset is unchanged.
    int2 offset(5, -5);
    size2 size(0, 9);
    r.setOffset(offset);
    r.setSize(size);
    EXPECT_EQ(r, IntegerRect(int2(5, -5), size2(0, 9)));
    EXPECT_EQ(offset, int2(5, -5));
    r.translate(int2(1, 1));
    EXPECT_EQ(r.offset(), int2(6, -4)) << "an empty rectangle moves too";

    // Moving the largest int by one gives the lowest. Signed overflow is undefined in C++, so
    // translate must not rely on plain int addition.
    IntegerRect w(int2(2147483647, 0), size2(1, 1));
    w.translate(int2(1, 0));
    EXPECT_EQ(w.offset(), int2(-2147483647 - 1, 0)) << "offsets wrap";
}

// Each differing row changes only the offset or only the size, so a comparison that ignored either
// field would fail.
TEST(IntegerRect, Equality) {
    struct Row {
        IntegerRect a, b;
        bool equal;
        const char* label;
    } rowsTable[] = {
        {IntegerRect(), IntegerRect(int2(0, 0), size2(0, 0)), true, "default is the zero rectangle"},
        {IntegerRect(int2(1, 2), size2(3, 4)), IntegerRect(int2(1, 2), size2(3, 4)), true, "same fields"},
        {IntegerRect(int2(1, 2), size2(3, 4)), IntegerRect(int2(1, 3), size2(3, 4)), false, "offsets differ"},
        {IntegerRect(int2(1, 2), size2(3, 4)), IntegerRect(int2(1, 2), size2(4, 4)), false, "sizes differ"},
        {IntegerRect(int2(0, 0), size2(0, 5)), IntegerRect(int2(1, 0), size2(0, 5)), false,
         "empty rectangles with other offsets"},
        {IntegerRect(int2(0, 0), size2(0, 5)), IntegerRect(), false, "empty rectangles with other sizes"},
    };
    for (const Row& row : rowsTable) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.label;
        EXPECT_EQ(row.a != row.b, !row.equal) << row.label;
    }
}
