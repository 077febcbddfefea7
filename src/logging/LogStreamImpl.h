// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a LogStream holds, kept out of the installed headers so that hosts
// see neither the lock's type nor the file stream.

#include <tev_core/logging/LogStream.h>

#include <boost/thread/recursive_mutex.hpp>

#include <fstream>
#include <memory>

namespace TEV {

namespace detail {
class LogStreamMutex : public boost::recursive_mutex {};
} // namespace detail

namespace Logging {

struct LogStream::Impl {
    // A destination named by fileName; see LogStream.
    explicit Impl(const std::string& fileName);
    // No destination: every character fails.
    Impl();
    ~Impl();

    // Under the stream's lock: writes out and closes the file and points the
    // filtering stream at no buffer, so that it drops whatever a late writer
    // sends. Frees nothing a writer holding a reference may still reach.
    void shutDown() noexcept;

    detail::LogStreamMutex mutex;
    std::unique_ptr<char[]> fileBuffer; // outlives fileStream, which writes into it
    std::unique_ptr<std::ofstream> fileStream;
    std::ostream* target;
    FilteringOStream<LoggingInserter> filter;
};

} // namespace Logging
} // namespace TEV
