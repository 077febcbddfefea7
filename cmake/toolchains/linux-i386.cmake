# SPDX-License-Identifier: Apache-2.0
# Linux on 32-bit x86 with the multilib g++ 12 of the build machine.
#
# Float arithmetic goes through SSE2, not the x87 unit: x87 keeps
# intermediates in extended precision and would round differently from the
# 64-bit build. The binaries therefore need a processor with SSE2
# (Pentium 4, Athlon 64 or later).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc-12)
set(CMAKE_CXX_COMPILER g++-12)

set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# The 32-bit programs run directly on the x86-64 build machine.
