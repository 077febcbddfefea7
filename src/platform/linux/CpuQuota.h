// SPDX-License-Identifier: Apache-2.0
#pragma once

// The CPU quota of the calling process's control groups, as a processor
// count. Linux only; never installed. Exported, because the tests link to the
// shared library and point the reader at a tree of files of their own, but
// no part of the documented interface.

#include <tev_core/Export.h>

namespace TEV::detail {

// A cgroup v2 cpu.max text ("quota period" or "max period"): the quota over
// the period rounded up, or 0 when it sets no limit or cannot be read.
TEV_API int processorsFromCpuMax(const char* text) noexcept;

// The cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us texts: the quota over
// the period rounded up, or 0 when the quota is -1 (none) or either text
// cannot be read.
TEV_API int processorsFromCfsQuota(const char* quota, const char* period) noexcept;

// The tightest quota on the calling process's cgroups and their ancestors, v2
// and v1 alike, found through /proc/self/cgroup and /proc/self/mountinfo (or
// the usual mount points under /sys/fs/cgroup when mountinfo cannot be read).
// Every path is read below root, which is "" except in tests. 0 when no quota
// applies. Reads the files on every call; allocates, but throws nothing.
TEV_API int cgroupCpuLimit(const char* root) noexcept;

} // namespace TEV::detail
