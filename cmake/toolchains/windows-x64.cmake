# SPDX-License-Identifier: Apache-2.0
# Windows on x86-64: the same DLL from mingw-w64's 64-bit POSIX compiler.
# Tests run under the 64-bit Wine loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TEV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Read by cmake/TevCross.cmake, which sets up the tree's own Wine prefix.
# Debian keeps the 64-bit loader out of the PATH.
set(TEV_WINE_LOADER_NAMES wine64)
set(TEV_WINE_LOADER_PATHS /usr/lib/wine)
set(TEV_WINE_ARCH win64)
