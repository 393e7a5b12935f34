# Installing and packaging: the four programs, their manual pages and the notes a user reads.
# Of the tools only the virtual null-modem is installed; nothing of the tests or benchmarks.
#
#   cmake --install build --prefix ~/.local          programs, manual pages, documentation
#   cpack --config build/CPackConfig.cmake           the .debs (also: the `package` target)
#   cmake --build build --target package_windows     the Windows zip, from build-win32 and
#                                                    build-win64 beside this tree
include(GNUInstallDirs)

set(HWTOOLS_PROGRAMS)
foreach(program portchat conpaint inputwatch cpuvendor)
  if(TARGET ${program})
    list(APPEND HWTOOLS_PROGRAMS ${program})
  endif()
endforeach()
set(HWTOOLS_MAINTAINER "hwtools developers <hwtools@example.org>")
set(HWTOOLS_SUMMARY "serial terminal, console picture, input monitor, CPU vendor")
set(HWTOOLS_PACKAGING ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  # A Windows build installs its .exe files at the top of its prefix, and the notes beside
  # them as their own component; the zip takes the programs of both builds and one copy of
  # the notes.
  install(TARGETS ${HWTOOLS_PROGRAMS} RUNTIME DESTINATION . COMPONENT programs)
  configure_file(${HWTOOLS_PACKAGING}/windows-readme.txt ${CMAKE_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${HWTOOLS_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/copyright.txt
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/copyright.txt
          DESTINATION . COMPONENT notes)
  return()
endif()

# Two packages: `hwtools`, the serial terminal, the virtual null-modem and the processor
# report, which need the C library alone (and Python for the null-modem), and `hwtools-x11`,
# the picture and the input monitor, which link Xlib, its extensions and cairo. A headless
# machine installs the first without any of those.
set(HWTOOLS_COMPONENT_portchat serial)
set(HWTOOLS_COMPONENT_cpuvendor serial)
set(HWTOOLS_COMPONENT_conpaint x11)
set(HWTOOLS_COMPONENT_inputwatch x11)

# Nothing is installed or packaged from a build that did not end well: a full build ends by
# touching this stamp, which must then be newer than every file the programs are made from.
set(HWTOOLS_BUILT_STAMP ${CMAKE_BINARY_DIR}/hwtools-built.stamp)
add_custom_target(hwtools_built ALL COMMAND ${CMAKE_COMMAND} -E touch ${HWTOOLS_BUILT_STAMP}
                  VERBATIM)
add_dependencies(hwtools_built ${HWTOOLS_PROGRAMS})
install(CODE "set(stamp \"${HWTOOLS_BUILT_STAMP}\")
set(build \"${CMAKE_BINARY_DIR}\")
if(NOT EXISTS \"\${stamp}\")
  message(FATAL_ERROR \"hwtools: \${build} holds no finished build: run cmake --build \${build} first\")
endif()
set(newer)
set(sources \"${CMAKE_SOURCE_DIR}/CMakeLists.txt\" \"${CMAKE_SOURCE_DIR}/README.md\"
    \"${CMAKE_SOURCE_DIR}/tools/nullmodem\")
foreach(folder cmake packaging man platform portchat conpaint inputwatch cpuvendor)
  file(GLOB_RECURSE found \"${CMAKE_SOURCE_DIR}/\${folder}/*\")
  list(APPEND sources \${found})
endforeach()
foreach(file \${sources})
  if(\"\${file}\" IS_NEWER_THAN \"\${stamp}\" AND NOT \"\${stamp}\" IS_NEWER_THAN \"\${file}\")
    list(APPEND newer \"\${file}\")
  endif()
endforeach()
foreach(file \"\${build}/CMakeCache.txt\" \"\${build}/build.ninja\" \"\${build}/Makefile\")
  if(EXISTS \"\${file}\" AND \"\${file}\" IS_NEWER_THAN \"\${stamp}\" AND NOT \"\${stamp}\" IS_NEWER_THAN \"\${file}\")
    list(APPEND newer \"\${file}\")
  endif()
endforeach()
if(newer)
  list(REMOVE_DUPLICATES newer)
  list(GET newer 0 first)
  list(LENGTH newer count)
  message(FATAL_ERROR \"hwtools: \${first} changed after the build in \${build} last ended well (\${count} such files): run cmake --build \${build} first\")
endif()" ALL_COMPONENTS)

foreach(program ${HWTOOLS_PROGRAMS})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${HWTOOLS_COMPONENT_${program}})
endforeach()
# The virtual null-modem, for trying the chat without hardware.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/nullmodem DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT serial)
# A stripped install (cmake --install --strip, and the .deb) also drops the compilers' .comment
# and .note sections, as Debian's own packages do.
if(CMAKE_STRIP AND NOT APPLE)
  foreach(program ${HWTOOLS_PROGRAMS})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${HWTOOLS_COMPONENT_${program}})
  endforeach()
endif()

# Manual pages and the changelog go out compressed as Debian ships them: gzip -9n, so that
# the file holds neither a name nor a time and two builds give the same bytes.
find_program(HWTOOLS_GZIP gzip)
set(HWTOOLS_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
configure_file(${HWTOOLS_PACKAGING}/changelog.in ${HWTOOLS_DOC_BUILD}/changelog @ONLY)
set(HWTOOLS_COMPONENT_nullmodem serial)
set(pages ${HWTOOLS_PROGRAMS} nullmodem)
set(compressed)
foreach(page ${pages})
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.1)
  if(HWTOOLS_GZIP)
    set(plain ${HWTOOLS_DOC_BUILD}/gz/${page}.1)
    add_custom_command(OUTPUT ${plain}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                       COMMAND ${HWTOOLS_GZIP} -9nf ${plain}
                       DEPENDS ${source}
                       COMMENT "Compressing ${page}.1"
                       VERBATIM)
    list(APPEND compressed ${plain}.gz)
    set(source ${plain}.gz)
  endif()
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${HWTOOLS_COMPONENT_${page}})
endforeach()
set(changelog ${HWTOOLS_DOC_BUILD}/changelog)
if(HWTOOLS_GZIP)
  add_custom_command(OUTPUT ${HWTOOLS_DOC_BUILD}/gz/changelog.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${changelog} ${HWTOOLS_DOC_BUILD}/gz/changelog
                     COMMAND ${HWTOOLS_GZIP} -9nf ${HWTOOLS_DOC_BUILD}/gz/changelog
                     DEPENDS ${changelog}
                     COMMENT "Compressing changelog"
                     VERBATIM)
  set(changelog ${HWTOOLS_DOC_BUILD}/gz/changelog.gz)
  list(APPEND compressed ${changelog})
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  add_dependencies(hwtools_built compressed_docs)
endif()
# Each package carries the copyright notice and the changelog in its own folder; the README
# goes with the first.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${HWTOOLS_PACKAGING}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/hwtools COMPONENT serial)
install(FILES ${HWTOOLS_PACKAGING}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/hwtools-x11 COMPONENT x11)

# The .debs: their dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps), with Python for the null-modem's script.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL serial x11)
set(CPACK_PACKAGE_NAME hwtools)
set(CPACK_PACKAGE_VENDOR "hwtools developers")
set(CPACK_PACKAGE_CONTACT ${HWTOOLS_MAINTAINER})
# Each package's description: its summary line, then the extended text. Debian shows lines
# that start with two blanks as they stand. (No semicolons: CMake would take the text for a
# list.)
set(CPACK_DEBIAN_SERIAL_PACKAGE_NAME hwtools)
set(CPACK_COMPONENT_SERIAL_DESCRIPTION "serial terminal, virtual null-modem, CPU vendor report
Small console programs that work a PC's hardware interfaces:
  portchat    a serial-port terminal with a test transmitter, and a chat
              with a second terminal on the far end of a null-modem line
  nullmodem   two joined pseudo-terminals, a null-modem without hardware
  cpuvendor   prints the processor's vendor identification string
They need no graphical libraries. The picture and input monitor programs
are in hwtools-x11.
They are written against the Win32 API and run on Linux through a platform
layer of their own: the terminal they run in is their console.")
set(CPACK_DEBIAN_SERIAL_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_SERIAL_PACKAGE_SUGGESTS hwtools-x11)
set(CPACK_DEBIAN_X11_PACKAGE_NAME hwtools-x11)
set(CPACK_COMPONENT_X11_DESCRIPTION "console picture and input monitor, drawing with X and cairo
Small console programs that work a PC's hardware interfaces:
  conpaint    paints a small picture into its terminal window
  inputwatch  shows the held keys and the last mouse position
They draw and read keys through the X server or the terminal's graphics,
with Xlib, its extensions and cairo. The serial terminal is in hwtools.
They are written against the Win32 API and run on Linux through a platform
layer of their own: the terminal they run in is their console.")
set(CPACK_DEBIAN_PACKAGE_SOURCE hwtools)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Windows zip: the programs of the two cross-builds (tools/test.sh makes build-win32 and
# build-win64 beside this tree) in i686/ and x86_64/, with the notes at the top.
set(win32_default ${CMAKE_SOURCE_DIR}/build-win32)
set(win64_default ${CMAKE_SOURCE_DIR}/build-win64)
if(HWTOOLS_WIN32_BIN)
  get_filename_component(win32_default ${HWTOOLS_WIN32_BIN} DIRECTORY)
endif()
if(HWTOOLS_WIN64_BIN)
  get_filename_component(win64_default ${HWTOOLS_WIN64_BIN} DIRECTORY)
endif()
set(HWTOOLS_WIN32_BUILD ${win32_default} CACHE PATH "The i686 cross-build the Windows zip takes")
set(HWTOOLS_WIN64_BUILD ${win64_default} CACHE PATH "The x86_64 cross-build the Windows zip takes")
configure_file(${HWTOOLS_PACKAGING}/windows-zip.cmake.in ${CMAKE_BINARY_DIR}/CPackWindowsConfig.cmake
               @ONLY)
add_custom_target(package_windows
                  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackWindowsConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                  COMMENT "Packing the Windows zip from ${HWTOOLS_WIN32_BUILD} and ${HWTOOLS_WIN64_BUILD}"
                  VERBATIM)
