# Installing and packaging: the four programs, their manual pages and the notes a user reads.
# Nothing of the tests, benchmarks or tools is installed.
#
#   cmake --install build --prefix ~/.local          programs, manual pages, documentation
#   cpack --config build/CPackConfig.cmake           the .deb (also: the `package` target)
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

install(TARGETS ${HWTOOLS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the .deb) also drops the compilers' .comment
# and .note sections, as Debian's own packages do.
if(CMAKE_STRIP AND NOT APPLE)
  foreach(program ${HWTOOLS_PROGRAMS})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endif()

# Manual pages and the changelog go out compressed as Debian ships them: gzip -9n, so that
# the file holds neither a name nor a time and two builds give the same bytes.
find_program(HWTOOLS_GZIP gzip)
set(HWTOOLS_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
configure_file(${HWTOOLS_PACKAGING}/changelog.in ${HWTOOLS_DOC_BUILD}/changelog @ONLY)
set(manuals)
foreach(program ${HWTOOLS_PROGRAMS})
  list(APPEND manuals ${CMAKE_SOURCE_DIR}/man/${program}.1)
endforeach()
if(HWTOOLS_GZIP)
  set(compressed)
  foreach(source ${manuals} ${HWTOOLS_DOC_BUILD}/changelog)
    get_filename_component(name ${source} NAME)
    set(plain ${HWTOOLS_DOC_BUILD}/gz/${name})
    add_custom_command(OUTPUT ${plain}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                       COMMAND ${HWTOOLS_GZIP} -9nf ${plain}
                       DEPENDS ${source}
                       COMMENT "Compressing ${name}"
                       VERBATIM)
    list(APPEND compressed ${plain}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  list(TRANSFORM manuals REPLACE "^.*/([^/]+)$" "${HWTOOLS_DOC_BUILD}/gz/\\1.gz")
  set(changelog ${HWTOOLS_DOC_BUILD}/gz/changelog.gz)
else()
  set(changelog ${HWTOOLS_DOC_BUILD}/changelog)
endif()
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${HWTOOLS_PACKAGING}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The .deb: its dependencies come from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hwtools)
set(CPACK_PACKAGE_VENDOR "hwtools developers")
set(CPACK_PACKAGE_CONTACT ${HWTOOLS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${HWTOOLS_SUMMARY})
# The extended description: Debian shows lines that start with two blanks as they stand.
# (No semicolons: CMake would take the text for a list.)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Four small console programs that work a PC's hardware interfaces:
  portchat    a serial-port terminal with a test transmitter, and a chat
              with a second terminal on the far end of a null-modem line
  conpaint    paints a small picture into its terminal window
  inputwatch  shows the held keys and the last mouse position
  cpuvendor   prints the processor's vendor identification string
They are written against the Win32 API and run on Linux through a platform
layer of their own: the terminal they run in is their console.")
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
