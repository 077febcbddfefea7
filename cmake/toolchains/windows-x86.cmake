# SPDX-License-Identifier: Apache-2.0
# Windows on 32-bit x86: a DLL built by mingw-w64. Programs run under Wine.
#
# As on 32-bit Linux, float arithmetic goes through SSE2 rather than x87,
# so the results match the 64-bit builds bit for bit; the binaries need a
# processor with SSE2 (Pentium 4, Athlon 64 or later).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TEV_MINGW_TRIPLE i686-w64-mingw32)
set(TEV_WINE_ARCH win32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
