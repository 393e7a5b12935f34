# The X server's keymap is the preferred key-state source; without Xlib the layer still builds
# and falls back to the input devices and the terminal.
find_package(X11)
if(X11_FOUND)
  target_link_libraries(platform_posix PUBLIC X11::X11)
  target_compile_definitions(platform_posix PRIVATE HWTOOLS_HAVE_X11=1)
endif()
