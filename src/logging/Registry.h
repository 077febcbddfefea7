// SPDX-License-Identifier: Apache-2.0
#pragma once

// The registry's queries for the library's own callers: the same answers as
// LogManager::instance() and its members, reached by a direct call instead of
// through the exported symbols.

#include <tev_core/logging/LogManager.h>

namespace TEV {
namespace detail {

bool logChannelEnabled(const Logging::LogManager::LogIndex& index);
bool logChannelEnabled(int level, const Logging::LogManager::LogIndex& index);
Logging::LogStream& logChannelStream(const Logging::LogManager::LogIndex& index);

} // namespace detail
} // namespace TEV
