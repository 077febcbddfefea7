// SPDX-License-Identifier: Apache-2.0
#pragma once

/// \file
/// The library's exception classes: one root, a run-time failure with a
/// condition code, logic errors that own their texts, and a resource failure
/// that borrows them.

#include <tev_core/Export.h>

#include <cstdint>
#include <exception>
#include <iosfwd>

namespace TEV {

/// \addtogroup exceptions
/// @{

/// Root of the library's exceptions. what() names the kind of failure; write()
/// prints the detail, and operator<< dispatches to the most derived write().
/// The std::exception part never carries a message of its own.
class TEV_API ExceptionBase : public std::exception {
public:
    /// An exception with no detail.
    ExceptionBase() noexcept = default;
    /// Copies; there is no state beyond the class itself.
    ExceptionBase(const ExceptionBase&) noexcept = default;
    /// Assigns; there is no state beyond the class itself.
    ExceptionBase& operator=(const ExceptionBase&) noexcept = default;
    ~ExceptionBase() override;

    /// "TEV exception". Static text; never null.
    const char* what() const noexcept override;
    /// Inserts what() of the most derived class, and nothing else. Derived
    /// classes with a detail override it; the stream's state is not checked.
    virtual void write(std::ostream& os) const;
};

/// Calls e.write(os), so the most derived class decides the text; returns os.
TEV_API std::ostream& operator<<(std::ostream& os, const ExceptionBase& e);

/// A failure of per-frame or per-pixel execution, carrying a condition code.
class TEV_API CPURuntimeException : public ExceptionBase {
public:
    /// A 32-bit condition code. The library gives no meaning to any value; it
    /// stores and returns it.
    enum ExceptionCondition : std::int32_t {};

    /// Stores condition as given; any 32-bit value is accepted.
    explicit CPURuntimeException(ExceptionCondition condition) noexcept : condition_(condition) {}
    /// Copies the condition code.
    CPURuntimeException(const CPURuntimeException&) noexcept = default;
    /// Assigns the condition code.
    CPURuntimeException& operator=(const CPURuntimeException&) noexcept = default;
    ~CPURuntimeException() override;

    /// The condition code given to the constructor, unchanged.
    ExceptionCondition condition() const noexcept { return condition_; }
    /// "CPU per-frame or per-pixel execution failure", whatever the condition.
    /// write() prints the same text; the code is not part of it.
    const char* what() const noexcept override;

private:
    ExceptionCondition condition_;
};

/// A logic error with a source file, a line and a message. The exception owns
/// copies of both texts (at most 1,048,576 characters each); a null text, or one
/// that cannot be copied, reads as "Undefined". Construction never throws.
class TEV_API LogicalException : public ExceptionBase {
public:
    /// File and message "Undefined", line 0.
    LogicalException() noexcept;
    /// Copies file and message, each cut after 1,048,576 characters; a null
    /// text, or a copy that cannot be allocated, becomes "Undefined". The line
    /// is stored as given, negative or not.
    LogicalException(const char* file, int line, const char* message) noexcept;
    /// Copies other's texts anew, under the same rules as the constructor, so
    /// a failed allocation gives "Undefined" rather than an exception.
    LogicalException(const LogicalException& other) noexcept;
    /// Releases this exception's texts and copies other's, as the copy
    /// constructor does; assigning an exception to itself changes nothing.
    LogicalException& operator=(const LogicalException& other) noexcept;
    /// Releases the copied texts.
    ~LogicalException() override;

    /// The copied file text, or "Undefined"; never null. Valid while the
    /// exception lives and is not assigned to.
    const char* file() const noexcept { return file_; }
    /// The line given to the constructor.
    int line() const noexcept { return line_; }
    /// The copied message text, or "Undefined"; never null. Valid while the
    /// exception lives and is not assigned to.
    const char* message() const noexcept { return message_; }

    /// "TEV logical exception". Static text; never null.
    const char* what() const noexcept override;
    /// what(), " ", file, ", ", line, " (", message, ")".
    void write(std::ostream& os) const override;

private:
    const char* file_;
    int line_;
    const char* message_;
};

/// A violated internal precondition; the one class the library itself throws.
class TEV_API InternalException : public LogicalException {
public:
    /// File and message "Undefined", line 0.
    InternalException() noexcept = default;
    /// As LogicalException's constructor: the texts are copied, a null or
    /// uncopyable one reads as "Undefined".
    InternalException(const char* file, int line, const char* message) noexcept
        : LogicalException(file, line, message) {}
    /// Copies the texts anew, as LogicalException does.
    InternalException(const InternalException&) noexcept = default;
    /// Replaces the texts by copies of other's, as LogicalException does.
    InternalException& operator=(const InternalException&) noexcept = default;
    ~InternalException() override;

    /// "TEV Internal exception"; write() prints it in place of
    /// LogicalException's text.
    const char* what() const noexcept override;
};

/// An invalid argument given by a caller. The library defines it for hosts
/// and never throws it itself.
class TEV_API ParameterException : public LogicalException {
public:
    /// File and message "Undefined", line 0.
    ParameterException() noexcept = default;
    /// As LogicalException's constructor: the texts are copied, a null or
    /// uncopyable one reads as "Undefined".
    ParameterException(const char* file, int line, const char* message) noexcept
        : LogicalException(file, line, message) {}
    /// Copies the texts anew, as LogicalException does.
    ParameterException(const ParameterException&) noexcept = default;
    /// Replaces the texts by copies of other's, as LogicalException does.
    ParameterException& operator=(const ParameterException&) noexcept = default;
    ~ParameterException() override;

    /// "TEV Parameter exception"; write() prints it in place of
    /// LogicalException's text.
    const char* what() const noexcept override;
};

/// A resource failure. The texts are borrowed, not copied: the caller keeps them
/// alive as long as the exception or a copy exists (string literals do). A null
/// text is printed as an empty text. It is not derived from LogicalException.
class TEV_API ResourceException : public ExceptionBase {
public:
    /// File and message empty, line 0.
    ResourceException() noexcept : file_(""), line_(0), message_("") {}
    /// Keeps the pointers and the line as given; nothing is checked or copied,
    /// and null is accepted.
    ResourceException(const char* file, unsigned int line, const char* message) noexcept
        : file_(file), line_(line), message_(message) {}
    /// Copies the pointers; the copy borrows the same texts.
    ResourceException(const ResourceException&) noexcept = default;
    /// Not assignable: the fields are fixed at construction.
    ResourceException& operator=(const ResourceException&) = delete;
    ~ResourceException() override;

    /// The file pointer as given, possibly null.
    const char* file() const noexcept { return file_; }
    /// The line as given.
    unsigned int line() const noexcept { return line_; }
    /// The message pointer as given, possibly null.
    const char* message() const noexcept { return message_; }

    /// "TEV logical exception", the same text as LogicalException's.
    const char* what() const noexcept override;
    /// what(), ": ", file, ":", line, ": ", message.
    void write(std::ostream& os) const override;

private:
    const char* const file_;
    const unsigned int line_;
    const char* const message_;
};

/// @}

} // namespace TEV
