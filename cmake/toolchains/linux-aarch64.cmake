# SPDX-License-Identifier: Apache-2.0
# Linux on 64-bit ARM; tests run under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TEV_TRIPLE aarch64-linux-gnu)
set(TEV_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxQemu.cmake)
