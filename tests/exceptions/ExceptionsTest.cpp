// SPDX-License-Identifier: Apache-2.0
#include <tev_core.h>

#include <gtest/gtest.h>

#include "support/VirtualSlots.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

using namespace TEV;

namespace {

// Streams through the base reference, so the string is whatever the dynamic type's write produces.
// Each call uses a fresh stream with default formatting, so numbers come out in decimal.
std::string text(const ExceptionBase& e) {
    std::ostringstream os;
    os << e;
    return os.str();
}

} // namespace

TEST(Exceptions, WhatAndWriteTexts) {
    struct Row {
        // Held by base pointer so that each row keeps its dynamic type; storing ExceptionBase by
        // value would slice off the derived part that the table compares.
        std::unique_ptr<ExceptionBase> e;
        const char* what;
        const char* written;
    };
    // Absent texts show up in two ways: a default LogicalException prints the placeholder
    // "Undefined", while a ResourceException, default or built from null pointers, prints nothing
    // between its colons. ResourceException also shares LogicalException's what() text without
    // being caught as one, so only the written form tells them apart.
    Row rows[] = {
        {std::make_unique<ExceptionBase>(), "TEV exception", "TEV exception"},
        {std::make_unique<CPURuntimeException>(CPURuntimeException::ExceptionCondition(42)),
         "CPU per-frame or per-pixel execution failure", "CPU per-frame or per-pixel execution failure"},
        {std::make_unique<LogicalException>(), "TEV logical exception",
         "TEV logical exception Undefined, 0 (Undefined)"},
        {std::make_unique<InternalException>("core/x", 36, "a >= 0"), "TEV Internal exception",
         "TEV Internal exception core/x, 36 (a >= 0)"},
        {std::make_unique<ParameterException>("p.cpp", -3, "bad"), "TEV Parameter exception",
         "TEV Parameter exception p.cpp, -3 (bad)"},
        {std::make_unique<ResourceException>(), "TEV logical exception", "TEV logical exception: :0: "},
        {std::make_unique<ResourceException>("r.cpp", 12u, "no file"), "TEV logical exception",
         "TEV logical exception: r.cpp:12: no file"},
        {std::make_unique<ResourceException>(nullptr, 1u, nullptr), "TEV logical exception",
         "TEV logical exception: :1: "},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.e->what(), row.what);
        // Inserting through the base reference dispatches to the derived write.
        EXPECT_EQ(text(*row.e), row.written) << row.what;
    }
}

TEST(Exceptions, InsertionChainsAndUsesStreamFormatting) {
    std::ostringstream os;
    os << std::hex << InternalException("f", 255, "m") << "|";
    EXPECT_EQ(os.str(), "TEV Internal exception f, ff (m)|");
}

TEST(Exceptions, ConditionIsStoredUnchanged) {
    // The last value is the smallest int32. It is spelled as a subtraction because the literal
    // 0x80000000 is unsigned, which would give the braced list two element types.
    for (std::int32_t c : {0, 1, -1, 0x7fffffff, -0x7fffffff - 1}) {
        CPURuntimeException e{CPURuntimeException::ExceptionCondition(c)};
        EXPECT_EQ(std::int32_t(e.condition()), c);
        CPURuntimeException copy(e);
        EXPECT_EQ(std::int32_t(copy.condition()), c);
    }
}

TEST(Exceptions, LogicalExceptionOwnsCopiesOfItsTexts) {
    std::string message = "the message";
    // A null file gives the placeholder, and the line number is kept all the same.
    LogicalException e(nullptr, 7, message.c_str());
    EXPECT_STREQ(e.file(), "Undefined");
    EXPECT_EQ(e.line(), 7);
    EXPECT_STREQ(e.message(), "the message");
    // Compares addresses, not characters: the exception must not point into the caller's buffer.
    EXPECT_NE(e.message(), message.c_str());
    // Same length, so the string's characters are overwritten in place. An exception that had kept
    // the pointer would now read eleven x's.
    message.assign(message.size(), 'x');
    EXPECT_STREQ(e.message(), "the message");

    LogicalException nothing("f", 1, nullptr);
    EXPECT_STREQ(nothing.message(), "Undefined");
}

TEST(Exceptions, CopiesOutliveTheirSource) {
    auto source = std::make_unique<InternalException>("file.cpp", 10, "message");
    InternalException copy(*source);
    InternalException assigned;
    assigned = *source;
    // Checked while both objects are alive, since distinct addresses prove separate copies only
    // then.
    EXPECT_NE(copy.file(), source->file());
    // From here on the copies can rely only on their own texts.
    source.reset();
    for (const LogicalException* e :
         {static_cast<LogicalException*>(&copy), static_cast<LogicalException*>(&assigned)}) {
        EXPECT_STREQ(e->file(), "file.cpp");
        EXPECT_EQ(e->line(), 10);
        EXPECT_STREQ(e->message(), "message");
    }
}

// Assignments over exceptions that own copies of their texts, through each
// class that owns them: the replaced copies must be released, which the
// leak checkers (LeakSanitizer in the asan build, Valgrind's memcheck) report
// when they are not.
TEST(Exceptions, AssignmentOverOwnedTextsReplacesThem) {
    // Each target starts with texts of its own, so that every assignment below has something to
    // replace.
    LogicalException logical("old-logical.cpp", 1, "old logical message");
    InternalException internal("old-internal.cpp", 2, "old internal message");
    ParameterException parameter("old-parameter.cpp", 3, "old parameter message");
    {
        // The sources live only in this inner scope. The checks after it therefore read the
        // targets' own copies, never a source's.
        const LogicalException newLogical("new-logical.cpp", 4, "new logical message");
        const InternalException newInternal("new-internal.cpp", 5, "new internal message");
        const ParameterException newParameter("new-parameter.cpp", 6, "new parameter message");
        logical = newLogical;
        internal = newInternal;
        parameter = newParameter;
        // Twice over the same exception: the texts of the first assignment
        // are owned too.
        logical = newParameter;
    }
    // Assigning a ParameterException to a LogicalException takes over file, line and message but
    // not the type: the prefix stays "TEV logical exception".
    EXPECT_EQ(text(logical), "TEV logical exception new-parameter.cpp, 6 (new parameter message)");
    EXPECT_EQ(text(internal), "TEV Internal exception new-internal.cpp, 5 (new internal message)");
    EXPECT_EQ(text(parameter), "TEV Parameter exception new-parameter.cpp, 6 (new parameter message)");
}

TEST(Exceptions, SelfAssignmentKeepsTexts) {
    LogicalException e("file.cpp", 3, "message");
    LogicalException& alias = e;
    // An assignment that released the old texts before copying would read freed memory here, as
    // source and target are one object.
    e = alias;
    EXPECT_STREQ(e.file(), "file.cpp");
    EXPECT_STREQ(e.message(), "message");
    EXPECT_EQ(text(e), "TEV logical exception file.cpp, 3 (message)");
}

TEST(Exceptions, LongTextsAreCutToOneMebibyte) {
    const std::string huge(2000000, 'm');
    LogicalException e(huge.c_str(), 1, huge.c_str());
    // The limit is 1048576 characters without the terminator, so 951424 of the 2000000 are
    // dropped, from the end.
    EXPECT_EQ(std::strlen(e.message()), 1048576u);
    EXPECT_EQ(std::strlen(e.file()), 1048576u);
    EXPECT_EQ(std::string(e.message()), huge.substr(0, 1048576));
    // A text of exactly the limit is kept whole; this catches a cut that counts the terminator.
    const std::string exact(1048576, 'e');
    EXPECT_EQ(std::strlen(LogicalException("f", 0, exact.c_str()).message()), 1048576u);
}

TEST(Exceptions, HandlersFollowTheHierarchy) {
    // Throws anew for each handler type, because a single try block would stop at its first match.
    // A handler that doesn't match leaves its letter out, and catch (...) keeps the exception from
    // ending the test.
    auto caughtAs = [](auto thrower) {
        std::string kinds;
        try {
            thrower();
        } catch (const InternalException&) {
            kinds += "I";
        } catch (...) {
        }
        try {
            thrower();
        } catch (const LogicalException&) {
            kinds += "L";
        } catch (...) {
        }
        try {
            thrower();
        } catch (const ExceptionBase&) {
            kinds += "B";
        } catch (...) {
        }
        try {
            thrower();
        } catch (const std::exception&) {
            kinds += "S";
        } catch (...) {
        }
        return kinds;
    };
    // Internal and parameter exceptions are siblings under LogicalException, so a
    // ParameterException gives no "I". The resource and CPU exceptions derive from ExceptionBase
    // without LogicalException in between, hence no "L".
    EXPECT_EQ(caughtAs([] { throw InternalException("f", 1, "m"); }), "ILBS");
    EXPECT_EQ(caughtAs([] { throw ParameterException("f", 1, "m"); }), "LBS");
    EXPECT_EQ(caughtAs([] { throw ResourceException("f", 1, "m"); }), "BS");
    EXPECT_EQ(caughtAs([] { throw CPURuntimeException(CPURuntimeException::ExceptionCondition(0)); }), "BS");
}

// An exception thrown by the library's own code must unwind out of the shared
// library into the caller's handlers, with the library's type information:
// on Windows that needs the one shared GCC run time of every module.
TEST(Exceptions, ThrownInsideTheLibraryReachTheCaller) {
    BoundingRect r(float2(0, 0), float2(1, 1));
    std::exception_ptr caught;
    try {
        // The x of -1 breaks the library's check that both outsets are at least 0.
        r.outset(float2(-1, 0));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_TRUE(typeid(e) == typeid(InternalException)) << typeid(e).name();
        EXPECT_NE(dynamic_cast<const LogicalException*>(&e), nullptr);
        // Keeps the exception object alive after this handler ends.
        caught = std::current_exception();
    }
    // Stops the test if nothing was caught, since rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(caught);
    // Rethrown by the caller, it is still the library's object.
    try {
        std::rethrow_exception(caught);
    } catch (const InternalException& e) {
        EXPECT_EQ(e.line(), 36);
        EXPECT_STREQ(e.message(), "vOutset.x >= 0.f && vOutset.y >= 0.f");
    } catch (...) {
        ADD_FAILURE() << "rethrown as another type";
    }
}

#if defined(__GXX_ABI_VERSION)
namespace {

using testsystem::slotOf;

// Under the Itanium ABI a virtual destructor takes two slots, the complete and the deleting one.
// With the destructor at 0 and 1, what() is at 2 and write at 3.
template <class C>
void expectSlotOrder(const char* className) {
    EXPECT_EQ(slotOf(&C::what), 2) << className << "::what";
    EXPECT_EQ(slotOf(&C::write), 3) << className << "::write";
}

} // namespace

TEST(Exceptions, VirtualTableOrder) {
    // Callers compiled against the headers call by slot number, so a virtual function inserted
    // before write would send them to the wrong entry. Each class is checked because each has its
    // own table.
    expectSlotOrder<ExceptionBase>("ExceptionBase");
    expectSlotOrder<CPURuntimeException>("CPURuntimeException");
    expectSlotOrder<LogicalException>("LogicalException");
    expectSlotOrder<InternalException>("InternalException");
    expectSlotOrder<ParameterException>("ParameterException");
    expectSlotOrder<ResourceException>("ResourceException");
    // Nothing of the library's sits before what(): std::exception's own
    // what() has the same slot.
    EXPECT_EQ(slotOf(&std::exception::what), 2);
}
#else
// Keeps the test's name on other ABIs, so that it is reported as skipped instead of vanishing.
TEST(Exceptions, VirtualTableOrder) { GTEST_SKIP() << "not the Itanium C++ ABI, whose slots this reads"; }
#endif
