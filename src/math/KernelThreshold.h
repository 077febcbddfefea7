// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the kernel sources; not installed.

namespace TEV::detail {

// Below this squared length (normalising) or w (homogenising) an element is
// treated as degenerate: 2^-23, the float machine epsilon, bits 0x34000000.
inline constexpr float kKernelThreshold = 0x1p-23f;

} // namespace TEV::detail
