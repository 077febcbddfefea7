# SPDX-License-Identifier: Apache-2.0
# Shared by the toolchain files of the Linux targets that run under qemu's
# user-mode emulator: Debian's g++ 12 cross compiler for TEV_TRIPLE, its
# sysroot, and qemu-TEV_QEMU to run the tests.
set(CMAKE_SYSTEM_NAME Linux)

set(TEV_SYSROOT /usr/${TEV_TRIPLE})
set(CMAKE_C_COMPILER ${TEV_TRIPLE}-gcc-12)
set(CMAKE_CXX_COMPILER ${TEV_TRIPLE}-g++-12)

set(CMAKE_FIND_ROOT_PATH ${TEV_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader and every shared library come from the cross sysroot alone:
# with the build machine's multiarch libraries mixed in, threaded programs
# can hang under the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${TEV_QEMU} -L ${TEV_SYSROOT} -E LD_LIBRARY_PATH=${TEV_SYSROOT}/lib)
