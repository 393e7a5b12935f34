# The libraries the POSIX layer, its tests and its benchmarks may use, each looked up once here.
# Each is optional: HWTOOLS_HAVE_<NAME> is 1 when it was found and 0 when not, and the same
# value reaches the sources as a macro of that name (always defined, tested with #if).
find_package(X11)
find_package(Iconv)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(HWTOOLS_CAIRO QUIET IMPORTED_TARGET GLOBAL cairo)
endif()

# hwtools_feature(<NAME> <library> <variable>...): HWTOOLS_HAVE_<NAME> is 1 when every variable
# is true, and the target hwtools_dep_<name> then links <library>; otherwise it links nothing,
# so that an area can link it either way.
function(hwtools_feature name library)
  set(have 1)
  foreach(found ${ARGN})
    if(NOT ${found})
      set(have 0)
    endif()
  endforeach()
  set(HWTOOLS_HAVE_${name} ${have} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY HWTOOLS_FEATURES ${name})
  string(TOLOWER ${name} lower)
  add_library(hwtools_dep_${lower} INTERFACE)
  if(have)
    target_link_libraries(hwtools_dep_${lower} INTERFACE ${library})
  endif()
endfunction()
# Xlib: the terminal's X window, and the X server's keymap for GetAsyncKeyState.
hwtools_feature(X11 X11::X11 X11_FOUND)
# The X Input extension: the keymap follows the server's key events instead of being asked for.
hwtools_feature(XI2 X11::Xi X11_FOUND X11_Xi_FOUND)
# The Damage extension: X drawing on a terminal that repaints its window is drawn again.
hwtools_feature(XDAMAGE X11::Xdamage X11_FOUND X11_Xdamage_FOUND)
# XTest and X-Resource: only tests and benchmarks use them, to press keys and count resources.
hwtools_feature(XTST X11::Xtst X11_FOUND X11_XTest_FOUND)
hwtools_feature(XRES X11::XRes X11_FOUND X11_XRes_FOUND)
# cairo: the raster painter that stands in when there is no X window to draw on.
hwtools_feature(CAIRO PkgConfig::HWTOOLS_CAIRO HWTOOLS_CAIRO_FOUND)
# iconv: console text in the terminal's 8-bit character set (part of the C library on glibc).
hwtools_feature(ICONV Iconv::Iconv Iconv_FOUND)
get_property(HWTOOLS_FEATURES GLOBAL PROPERTY HWTOOLS_FEATURES)

foreach(feature ${HWTOOLS_FEATURES})
  if(NOT HWTOOLS_HAVE_${feature})
    message(STATUS "hwtools: building without ${feature}")
  endif()
endforeach()
