# SPDX-License-Identifier: Apache-2.0
# Linux on 64-bit RISC-V (riscv64) with Debian's g++ 12 cross
# compiler; tests run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)

set(TEV_SYSROOT /usr/riscv64-linux-gnu)
set(CMAKE_C_COMPILER riscv64-linux-gnu-gcc-12)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++-12)

set(CMAKE_FIND_ROOT_PATH ${TEV_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader and every shared library come from the cross sysroot alone, as
# for linux-aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-riscv64 -L ${TEV_SYSROOT} -E LD_LIBRARY_PATH=${TEV_SYSROOT}/lib)
