# hwtools_library(<name> SOURCES <file>... [LINK <library>...] [INCLUDE <dir>...])
# A static library of our own code, linked PUBLIC to LINK and giving INCLUDE to its users.
#
# The guest machine's programs are linked statically and run where there is no X server: on
# Linux each such library has a twin, <name>_static, built from the same sources without
# sanitizers (whose runtimes cannot be linked statically) and without the optional libraries
# (every HWTOOLS_HAVE_* is 0 there), linked to the static twins of its LINK libraries.
# A target with the property HWTOOLS_UNSANITIZED set gets no sanitizer flags.
# HWTOOLS_TWINS is the list of twin suffixes: `_static` on Linux, empty elsewhere, so that
# `foreach(variant "" ${HWTOOLS_TWINS})` visits a library and its twins.
set(HWTOOLS_TWINS)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(HWTOOLS_TWINS _static)
endif()

function(hwtools_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINK;INCLUDE" ${ARGN})
  get_property(ours GLOBAL PROPERTY HWTOOLS_LIBRARIES)
  foreach(twin "" ${HWTOOLS_TWINS})
    set(variant ${name}${twin})
    add_library(${variant} STATIC ${arg_SOURCES})
    target_include_directories(${variant} PUBLIC ${arg_INCLUDE})
    if(twin)
      set_target_properties(${variant} PROPERTIES HWTOOLS_UNSANITIZED ON)
    endif()
    foreach(lib ${arg_LINK})
      if(twin AND lib IN_LIST ours)
        target_link_libraries(${variant} PUBLIC ${lib}${twin})
      elseif(twin AND lib MATCHES "^hwtools_dep_")
        # an optional library: left out of the static twin
      else()
        target_link_libraries(${variant} PUBLIC ${lib})
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY HWTOOLS_LIBRARIES ${name})
endfunction()
