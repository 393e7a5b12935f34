// What the window and paint areas read from X windows, over the process's one connection.
#ifndef PLATFORM_POSIX_X11_WINDOW_PROPERTIES_H
#define PLATFORM_POSIX_X11_WINDOW_PROPERTIES_H

#include <string>
#include <vector>

#include "x11/connection.h"

namespace platform {
namespace x11 {

// The title a window bears (_NET_WM_NAME, else WM_NAME), as UTF-8; false when it has none.
bool window_title(unsigned long window, std::string* title);
// The window's children as the server lists them (bottom to top), and its parent in *parent.
bool children_of(unsigned long window, std::vector<unsigned long>* kids,
                 unsigned long* parent = nullptr);
// The class part of the window's WM_CLASS.
bool class_of(unsigned long window, std::string* cls);
// The title of the terminal window that runs this process ($WINDOWID or its nearest ancestor
// with a title), and in *window the window that bears it; false when there is none to read.
bool terminal_window_title(std::string* title, unsigned long* window = nullptr);

}  // namespace x11
}  // namespace platform

#endif
