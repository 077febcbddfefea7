// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a LogStream holds, kept out of the installed headers so that hosts
// see neither the lock's type nor the file stream.

#include <tev_core/logging/LogStream.h>

#include "logging/LogFile.h"

#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <memory>

namespace TEV {

namespace detail {
class LogStreamMutex : public boost::recursive_mutex {};
} // namespace detail

namespace Logging {

struct LogStream::Impl {
    // A destination named by fileName; see LogStream. In line mode every
    // complete line reaches the system at once.
    explicit Impl(const std::string& fileName, bool lineMode = false);
    // No destination: every character fails.
    Impl();
    ~Impl();

    // Under the stream's lock: writes out and closes the file and points the
    // filtering stream at no buffer, so that it drops whatever a late writer
    // sends. Frees nothing a writer holding a reference may still reach.
    void shutDown() noexcept;
    void shutDownLocked() noexcept;

    // Asks for line mode on a stream that writers may already hold. The
    // registry cannot take the stream's lock, so the next LogStreamLocker
    // makes the change under it.
    void requestLineMode() noexcept { lineModeRequested.store(true, std::memory_order_release); }
    void applyRequestedLineMode() noexcept {
        if (__builtin_expect(lineModeRequested.load(std::memory_order_acquire), false)) {
            lineModeRequested.store(false, std::memory_order_relaxed);
            if (fileBuffer) fileBuffer->setLineMode();
        }
    }

    detail::LogStreamMutex mutex;
    std::unique_ptr<LogFileBuffer> fileBuffer; // null for standard output and no destination
    std::atomic<bool> lineModeRequested{false};
    FilteringOStream<LoggingInserter> filter;
};

} // namespace Logging
} // namespace TEV
