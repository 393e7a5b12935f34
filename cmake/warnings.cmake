# The warnings every build shows. They stop the build only when asked for, with
# -DHWTOOLS_WERROR=ON (tools/test.sh and CI do): another compiler, build type or CFLAGS can
# warn where ours did not, and a user's build must not fail on that.
option(HWTOOLS_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wundef
                    -Wno-missing-field-initializers)
if(HWTOOLS_WERROR)
  add_compile_options(-Werror)
endif()
