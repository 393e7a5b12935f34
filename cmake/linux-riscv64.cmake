# Cross-build for 64-bit RISC-V Linux with Debian's riscv64-linux-gnu cross compiler
# (package g++-riscv64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(HWTOOLS_CROSS_TRIPLE riscv64-linux-gnu)
set(HWTOOLS_CROSS_QEMU_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
