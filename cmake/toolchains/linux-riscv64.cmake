# SPDX-License-Identifier: Apache-2.0
# Linux on 64-bit RISC-V (RV64GC); tests run under qemu.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(TEV_TRIPLE riscv64-linux-gnu)
set(TEV_QEMU riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxQemu.cmake)
