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

# hwtools_sources(<variable> <NAME> WITH <file>... [WITHOUT <file>...])
# Appends to <variable> the files a library builds where it has the optional library <NAME>
# (HWTOOLS_HAVE_<NAME>, see cmake/dependencies.cmake) and the files that stand in for them
# where it has not. Each variant of the library chooses by its own HWTOOLS_HAVE_<NAME>
# property, which hwtools_library sets: the static twin has none of the optional libraries.
function(hwtools_sources variable name)
  cmake_parse_arguments(arg "" "" "WITH;WITHOUT" ${ARGN})
  set(have "$<BOOL:$<TARGET_PROPERTY:HWTOOLS_HAVE_${name}>>")
  set(files ${${variable}})
  foreach(file ${arg_WITH})
    list(APPEND files "$<${have}:${file}>")
  endforeach()
  foreach(file ${arg_WITHOUT})
    list(APPEND files "$<$<NOT:${have}>:${file}>")
  endforeach()
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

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
    get_property(features GLOBAL PROPERTY HWTOOLS_FEATURES)
    foreach(feature ${features})
      if(twin OR NOT HWTOOLS_HAVE_${feature})
        set_target_properties(${variant} PROPERTIES HWTOOLS_HAVE_${feature} 0)
      else()
        set_target_properties(${variant} PROPERTIES HWTOOLS_HAVE_${feature} 1)
      endif()
    endforeach()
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
