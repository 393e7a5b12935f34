// The process's one connection to the X server, and what the layer reads from its windows.
#ifndef PLATFORM_POSIX_WINDOW_X11_DISPLAY_H
#define PLATFORM_POSIX_WINDOW_X11_DISPLAY_H

#include <string>
#include <vector>

struct _XDisplay;

namespace platform {
namespace x11 {

// The display named by DISPLAY, opened on first use and kept for the process; null when
// DISPLAY is unset, the server cannot be reached, or the layer was built without Xlib.
// X protocol errors (a window that vanished) make the call concerned fail, never the process.
_XDisplay* display();
// Forgets the X protocol errors seen so far; had_error() tells whether one came since.
void clear_error();
bool had_error();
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
