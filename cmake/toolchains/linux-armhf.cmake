# SPDX-License-Identifier: Apache-2.0
# Linux on 32-bit ARM (armhf: ARMv7, hard-float VFP) with Debian's g++ 12 cross
# compiler; tests run under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(TEV_SYSROOT /usr/arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc-12)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++-12)

set(CMAKE_FIND_ROOT_PATH ${TEV_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader and every shared library come from the cross sysroot alone, as
# for linux-aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-arm -L ${TEV_SYSROOT} -E LD_LIBRARY_PATH=${TEV_SYSROOT}/lib)
