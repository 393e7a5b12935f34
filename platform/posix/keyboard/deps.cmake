# The X server's keymap is the preferred key-state source; without Xlib the layer still builds
# and falls back to the input devices and the terminal.
find_package(X11)
if(X11_FOUND)
  target_link_libraries(platform_posix PUBLIC X11::X11)
  target_compile_definitions(platform_posix PRIVATE HWTOOLS_HAVE_X11=1)
  # With the X Input extension the keymap follows the server's key events instead of being
  # asked for again and again.
  if(X11_Xi_FOUND)
    target_link_libraries(platform_posix PUBLIC X11::Xi)
    target_compile_definitions(platform_posix PRIVATE HWTOOLS_HAVE_XI2=1)
  endif()
endif()
