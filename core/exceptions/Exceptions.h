#pragma once

#include <tev_core/Export.h>

#include <cstdint>
#include <exception>
#include <ostream>

namespace TEV {

// Root of the library's exceptions. what() names the kind of failure; write()
// prints the detail, and operator<< dispatches to the most derived write().
// The std::exception part never carries a message of its own.
class TEV_API ExceptionBase : public std::exception {
public:
    ExceptionBase() noexcept = default;
    ExceptionBase(const ExceptionBase&) noexcept = default;
    ExceptionBase& operator=(const ExceptionBase&) noexcept = default;
    ~ExceptionBase() override;

    const char* what() const noexcept override;
    // Inserts what() of the most derived class, and nothing else.
    virtual void write(std::ostream& os) const;
};

TEV_API std::ostream& operator<<(std::ostream& os, const ExceptionBase& e);

// A failure of per-frame or per-pixel execution, carrying a condition code.
class TEV_API CPURuntimeException : public ExceptionBase {
public:
    // The library gives no meaning to any value; it stores and returns it.
    enum ExceptionCondition : std::int32_t {};

    explicit CPURuntimeException(ExceptionCondition condition) noexcept : condition_(condition) {}
    CPURuntimeException(const CPURuntimeException&) noexcept = default;
    CPURuntimeException& operator=(const CPURuntimeException&) noexcept = default;
    ~CPURuntimeException() override;

    ExceptionCondition condition() const noexcept { return condition_; }
    const char* what() const noexcept override;

private:
    ExceptionCondition condition_;
};

// A logic error with a source file, a line and a message. The exception owns
// copies of both texts (at most 1,048,576 characters each); a null text, or one
// that cannot be copied, reads as "Undefined". Construction never throws.
class TEV_API LogicalException : public ExceptionBase {
public:
    LogicalException() noexcept;
    LogicalException(const char* file, int line, const char* message) noexcept;
    LogicalException(const LogicalException& other) noexcept;
    LogicalException& operator=(const LogicalException& other) noexcept;
    ~LogicalException() override;

    const char* file() const noexcept { return file_; }
    int line() const noexcept { return line_; }
    const char* message() const noexcept { return message_; }

    const char* what() const noexcept override;
    // what(), " ", file, ", ", line, " (", message, ")".
    void write(std::ostream& os) const override;

private:
    const char* file_;
    int line_;
    const char* message_;
};

// A violated internal precondition; the one class the library itself throws.
class TEV_API InternalException : public LogicalException {
public:
    InternalException() noexcept = default;
    InternalException(const char* file, int line, const char* message) noexcept
        : LogicalException(file, line, message) {}
    InternalException(const InternalException&) noexcept = default;
    InternalException& operator=(const InternalException&) noexcept = default;
    ~InternalException() override;

    const char* what() const noexcept override;
};

// An invalid argument given by a caller.
class TEV_API ParameterException : public LogicalException {
public:
    ParameterException() noexcept = default;
    ParameterException(const char* file, int line, const char* message) noexcept
        : LogicalException(file, line, message) {}
    ParameterException(const ParameterException&) noexcept = default;
    ParameterException& operator=(const ParameterException&) noexcept = default;
    ~ParameterException() override;

    const char* what() const noexcept override;
};

// A resource failure. The texts are borrowed, not copied: the caller keeps them
// alive as long as the exception or a copy exists (string literals do). A null
// text is printed as an empty text.
class TEV_API ResourceException : public ExceptionBase {
public:
    ResourceException() noexcept : file_(""), line_(0), message_("") {}
    ResourceException(const char* file, unsigned int line, const char* message) noexcept
        : file_(file), line_(line), message_(message) {}
    ResourceException(const ResourceException&) noexcept = default;
    ResourceException& operator=(const ResourceException&) = delete;
    ~ResourceException() override;

    const char* file() const noexcept { return file_; }
    unsigned int line() const noexcept { return line_; }
    const char* message() const noexcept { return message_; }

    // "TEV logical exception", the same text as LogicalException's.
    const char* what() const noexcept override;
    // what(), ": ", file, ":", line, ": ", message.
    void write(std::ostream& os) const override;

private:
    const char* const file_;
    const unsigned int line_;
    const char* const message_;
};

} // namespace TEV
