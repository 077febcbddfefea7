# SPDX-License-Identifier: Apache-2.0
# Linux on 32-bit ARM (armhf: ARMv7, hard-float VFP); tests run under qemu.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TEV_TRIPLE arm-linux-gnueabihf)
set(TEV_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxQemu.cmake)
