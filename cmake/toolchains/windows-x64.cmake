# SPDX-License-Identifier: Apache-2.0
# Windows on x86-64: the same DLL from mingw-w64's 64-bit POSIX compiler.
# Programs run under the 64-bit Wine loader.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TEV_MINGW_TRIPLE x86_64-w64-mingw32)
set(TEV_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
