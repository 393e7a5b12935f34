# The libraries the POSIX layer, its tests and its benchmarks may use, each looked up once here.
# Each is optional: HWTOOLS_HAVE_<NAME> is 1 when it was found and 0 when not, and the same
# value reaches the sources as a macro of that name (always defined, tested with #if).
find_package(X11)
find_package(Iconv)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(HWTOOLS_CAIRO QUIET IMPORTED_TARGET GLOBAL cairo)
  pkg_check_modules(HWTOOLS_ZLIB QUIET IMPORTED_TARGET GLOBAL zlib)
endif()

# hwtools_feature(<NAME> <library> <package> <lacking> <variable>...): HWTOOLS_HAVE_<NAME> is 1
# when every variable is true, and the target hwtools_dep_<name> then links <library>;
# otherwise it links nothing, so that an area can link it either way. <package> is the Debian
# package that provides it, <lacking> what the programs do without it (configure's table).
function(hwtools_feature name library package lacking)
  set(have 1)
  foreach(found ${ARGN})
    if(NOT ${found})
      set(have 0)
    endif()
  endforeach()
  set(HWTOOLS_HAVE_${name} ${have} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY HWTOOLS_FEATURES ${name})
  set_property(GLOBAL PROPERTY HWTOOLS_FEATURE_PACKAGE_${name} ${package})
  set_property(GLOBAL PROPERTY HWTOOLS_FEATURE_LACKING_${name} "${lacking}")
  string(TOLOWER ${name} lower)
  add_library(hwtools_dep_${lower} INTERFACE)
  if(have)
    target_link_libraries(hwtools_dep_${lower} INTERFACE ${library})
  endif()
endfunction()
# Xlib: the terminal's X window, and the X server's keymap for GetAsyncKeyState.
hwtools_feature(X11 X11::X11 libx11-dev
                "conpaint draws on no X window, inputwatch reads no X keymap" X11_FOUND)
# The X Input extension: the keymap follows the server's key events instead of being asked for.
hwtools_feature(XI2 X11::Xi libxi-dev
                "X key state asked for at each look, no records of modifier keys alone"
                X11_FOUND X11_Xi_FOUND)
# The Damage extension: X drawing on a terminal that repaints its window is drawn again.
hwtools_feature(XDAMAGE X11::Xdamage libxdamage-dev
                "conpaint's X picture is lost when the terminal repaints its window"
                X11_FOUND X11_Xdamage_FOUND)
# XTest and X-Resource: only tests and benchmarks use them, to press keys and count resources.
hwtools_feature(XTST X11::Xtst libxtst-dev "tests and benchmarks press no X keys"
                X11_FOUND X11_XTest_FOUND)
hwtools_feature(XRES X11::XRes libxres-dev "benchmarks count no X resources"
                X11_FOUND X11_XRes_FOUND)
# cairo: the raster painter that stands in when there is no X window to draw on, with zlib
# (which cairo's own development package brings) for the PNGs it sends (found through
# pkg-config; its result stays cached when pkg-config goes, so both are asked).
hwtools_feature(CAIRO "PkgConfig::HWTOOLS_CAIRO;PkgConfig::HWTOOLS_ZLIB" libcairo2-dev
                "conpaint shows no picture in terminal graphics (kitty, sixel)"
                PKG_CONFIG_FOUND HWTOOLS_CAIRO_FOUND HWTOOLS_ZLIB_FOUND)
# iconv: console text in the terminal's 8-bit character set (part of the C library on glibc).
hwtools_feature(ICONV Iconv::Iconv libc6-dev "8-bit locales' character sets shown as ASCII"
                Iconv_FOUND)
get_property(HWTOOLS_FEATURES GLOBAL PROPERTY HWTOOLS_FEATURES)

# One table of what was found, and for each library missing what the programs lack.
function(hwtools_pad out text width)
  string(LENGTH "${text}" length)
  while(length LESS width)
    string(APPEND text " ")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
message(STATUS "hwtools: optional libraries (Debian package; without it)")
foreach(feature ${HWTOOLS_FEATURES})
  get_property(feature_package GLOBAL PROPERTY HWTOOLS_FEATURE_PACKAGE_${feature})
  get_property(lacking GLOBAL PROPERTY HWTOOLS_FEATURE_LACKING_${feature})
  hwtools_pad(name "${feature}" 8)
  hwtools_pad(package "${feature_package}" 15)
  if(HWTOOLS_HAVE_${feature})
    message(STATUS "  ${name} found    ${feature_package}")
  else()
    message(STATUS "  ${name} MISSING  ${package} ${lacking}")
  endif()
endforeach()
