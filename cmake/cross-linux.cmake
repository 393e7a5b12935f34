# What the Linux cross toolchain files share; each sets HWTOOLS_CROSS_TRIPLE (Debian's
# multiarch triple, the prefix of its cross compiler) and CMAKE_SYSTEM_PROCESSOR, then
# includes this file.
#
# Dependencies are looked up for the target alone: CMake's find commands search only the
# cross compiler's own root and the target's multiarch folders (/usr/lib/<triple>), never the
# build machine's libraries, and pkg-config reads only the target's .pc files. A library that
# the target architecture lacks is then simply not found, and the build goes on without it.
# The tests run under QEMU's user-mode emulation (Debian's qemu-user-static), named
# explicitly so that ctest needs no binfmt registration.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HWTOOLS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HWTOOLS_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HWTOOLS_CROSS_TRIPLE})

# /usr/<triple> holds the cross C library; "/" lets the ONLY modes reach the multiarch
# folders (/usr/lib/<triple>, /usr/include/<triple>) that foreign-architecture packages fill.
set(CMAKE_FIND_ROOT_PATH /usr/${HWTOOLS_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only the target's multiarch folders: the build machine's own (/usr/lib/x86_64-linux-gnu)
# are never searched, nor the plain /usr/lib with its build-machine libraries.
set(CMAKE_SYSTEM_IGNORE_PATH /usr/lib /lib /usr/local/lib)

# pkg-config: the target's .pc files and the architecture-independent ones, nothing else.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${HWTOOLS_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The target's programs (tests, test discovery) run under QEMU with the loader and the C
# library of the cross root, which the compiler linked against: the library path names the
# cross root first, since the loader would otherwise take the C library of a foreign-
# architecture package (libc6:arm64, another build that does not match the cross root's
# loader) from its multiarch folder. The other libraries of such packages (cairo, Xlib) are
# still found there.
find_program(HWTOOLS_CROSS_QEMU qemu-${HWTOOLS_CROSS_QEMU_ARCH}-static)
if(HWTOOLS_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HWTOOLS_CROSS_QEMU} -L /usr/${HWTOOLS_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${HWTOOLS_CROSS_TRIPLE}/lib)
endif()
