# Cross-build for 32-bit ARM with hardware floating point (ARMv7) Linux with Debian's arm-linux-gnueabihf cross compiler
# (package g++-arm-linux-gnueabihf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HWTOOLS_CROSS_TRIPLE arm-linux-gnueabihf)
set(HWTOOLS_CROSS_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
