// SPDX-License-Identifier: Apache-2.0
#include <tev_core/exceptions/Exceptions.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace TEV {

namespace {

// Shared by every LogicalException whose text is missing; never released.
constexpr char kUndefined[] = "Undefined";
// A longer text is cut to its first 1048576 characters, so one copy takes at most 1048577 bytes
// with its terminator.
constexpr std::size_t kMaxTextLength = 0x100000;

// A C-heap copy of at most kMaxTextLength characters, or the placeholder.
const char* copyText(const char* text) noexcept {
    if (text == nullptr) {
        return kUndefined;
    }
    // The scan stops at the limit even when no terminator comes before it, and n + 1 cannot
    // overflow.
    const std::size_t n = strnlen(text, kMaxTextLength);
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    // A failed allocation yields the placeholder instead of an error, which lets the noexcept
    // constructors and assignment use this function.
    if (copy == nullptr) {
        return kUndefined;
    }
    std::memcpy(copy, text, n);
    // Set by hand because a text cut at the limit has no terminator at that position to copy.
    copy[n] = '\0';
    return copy;
}

// Undoes copyText. The placeholder is told apart by address, not by content: a caller's own text
// "Undefined" was copied to the heap and is freed. The field ends null, so a second call does
// nothing.
void releaseText(const char*& text) noexcept {
    if (text != nullptr && text != kUndefined) {
        std::free(const_cast<char*>(text));
    }
    text = nullptr;
}

// The fields of a LogicalException, set from the given values and released.
void initialize(const char*& fileField, int& lineField, const char*& messageField, const char* file, int line,
                const char* message) noexcept {
    lineField = line;
    // The old pointers are overwritten without being freed, so on entry the fields must hold null
    // or the placeholder.
    fileField = copyText(file);
    messageField = copyText(message);
}

void uninitialize(const char*& fileField, const char*& messageField) noexcept {
    releaseText(messageField);
    releaseText(fileField);
}

} // namespace

// ---------------------------------------------------------------- ExceptionBase

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::what() const noexcept { return "TEV exception"; }

void ExceptionBase::write(std::ostream& os) const { os << what(); }

std::ostream& operator<<(std::ostream& os, const ExceptionBase& e) {
    e.write(os);
    return os;
}

// ---------------------------------------------------------------- CPURuntimeException

CPURuntimeException::~CPURuntimeException() = default;

const char* CPURuntimeException::what() const noexcept { return "CPU per-frame or per-pixel execution failure"; }

// ---------------------------------------------------------------- LogicalException

LogicalException::LogicalException() noexcept : file_(kUndefined), line_(0), message_(kUndefined) {}

LogicalException::LogicalException(const char* file, int line, const char* message) noexcept
    : file_(kUndefined), line_(0), message_(kUndefined) {
    initialize(file_, line_, message_, file, line, message);
}

LogicalException::LogicalException(const LogicalException& other) noexcept
    : ExceptionBase(), file_(kUndefined), line_(0), message_(kUndefined) {
    // Both texts go through copyText again, so the two objects share no heap block and each frees
    // its own.
    initialize(file_, line_, message_, other.file(), other.line(), other.message());
}

LogicalException& LogicalException::operator=(const LogicalException& other) noexcept {
    // On self-assignment the release would free the very texts about to be copied.
    if (&other != this) {
        uninitialize(file_, message_);
        // The old texts are already gone here; if memory runs out, the field gets the placeholder,
        // not its former value.
        initialize(file_, line_, message_, other.file(), other.line(), other.message());
    }
    return *this;
}

LogicalException::~LogicalException() { uninitialize(file_, message_); }

const char* LogicalException::what() const noexcept { return "TEV logical exception"; }

void LogicalException::write(std::ostream& os) const {
    os << what() << " " << file() << ", " << line() << " (" << message() << ")";
}

// ---------------------------------------------------------------- refinements

InternalException::~InternalException() = default;

const char* InternalException::what() const noexcept { return "TEV Internal exception"; }

ParameterException::~ParameterException() = default;

const char* ParameterException::what() const noexcept { return "TEV Parameter exception"; }

// ---------------------------------------------------------------- ResourceException

ResourceException::~ResourceException() = default;

const char* ResourceException::what() const noexcept { return "TEV logical exception"; }

void ResourceException::write(std::ostream& os) const {
    os << what() << ": " << (file_ != nullptr ? file_ : "") << ":" << line_ << ": "
       << (message_ != nullptr ? message_ : "");
}

} // namespace TEV
