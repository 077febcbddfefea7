# SPDX-License-Identifier: Apache-2.0
# Linux on IBM Z (s390x, big-endian); tests run under qemu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TEV_TRIPLE s390x-linux-gnu)
set(TEV_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxQemu.cmake)
