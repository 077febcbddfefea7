// SPDX-License-Identifier: Apache-2.0
#pragma once

// The registry's queries for the library's own callers, the same answers as
// LogManager::instance() and its members reached by a direct call instead of
// through the exported symbols; and the one pair of fork handlers.

#include <tev_core/logging/LogManager.h>

namespace TEV {
namespace detail {

bool logChannelEnabled(const Logging::LogManager::LogIndex& index);
bool logChannelEnabled(int level, const Logging::LogManager::LogIndex& index);
Logging::LogStream& logChannelStream(const Logging::LogManager::LogIndex& index);

} // namespace detail

namespace Logging {

// Around fork(): the registry's creation, its lock and every stream's are
// held across the fork, the streams' complete lines are written out first
// without waiting, and the child makes its locks and thread caches anew.
void prepareFork() noexcept;
void afterForkInParent() noexcept;
void afterForkInChild() noexcept;

// Registers the three when the library loads, where processes fork: never
// lazily, since a thread may be making the first query when another forks.
void registerForkHandlersAtLoad();

} // namespace Logging
} // namespace TEV
