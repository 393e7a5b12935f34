# Cross-build for 64-bit ARM Linux with Debian's aarch64-linux-gnu cross compiler
# (package g++-aarch64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HWTOOLS_CROSS_TRIPLE aarch64-linux-gnu)
set(HWTOOLS_CROSS_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
