# The console host installs itself from a constructor in install.cpp. A program that uses only
# printf and scanf references nothing in that object, so the linker is told to keep it.
if(APPLE)
  target_link_options(platform_posix INTERFACE "LINKER:-u,_hwtools_console_host")
else()
  target_link_options(platform_posix INTERFACE "LINKER:--undefined=hwtools_console_host")
endif()
