# SPDX-License-Identifier: Apache-2.0
# Shared by the Windows toolchain files: mingw-w64's compiler for
# TEV_MINGW_TRIPLE with its POSIX thread model (the win32 thread model lacks
# std::thread), and Wine of architecture TEV_WINE_ARCH to run the programs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TEV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs (the tests of ctest, try_run) run under Wine in a prefix of the
# build tree, with its server started detached; see wine-run.sh. A runner
# given on the command line wins.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TEV_WINE_ARCH} ${CMAKE_BINARY_DIR}/wine/prefix)
endif()
