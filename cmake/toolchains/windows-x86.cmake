# SPDX-License-Identifier: Apache-2.0
# Windows on 32-bit x86: a DLL built by mingw-w64 with its POSIX thread
# model (the win32 thread model lacks std::thread). Tests run under Wine.
#
# As on 32-bit Linux, float arithmetic goes through SSE2 rather than x87,
# so the results match the 64-bit builds bit for bit; the binaries need a
# processor with SSE2 (Pentium 4, Athlon 64 or later).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TEV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TEV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEV_MINGW_TRIPLE}-windres)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${TEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Read by cmake/TevCross.cmake, which sets up the tree's own Wine prefix.
set(TEV_WINE_LOADER_NAMES wine)
set(TEV_WINE_ARCH win32)
