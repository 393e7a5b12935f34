// Builds without Xlib: no window to know, none to find, no window names.
#include <string>

#include "system/handles.h"
#include "win32.h"
#include "window/console_window.h"
#include "window/text_area.h"
#include "window/x11_title.h"

namespace platform {
namespace window {
// With 0 here, is_console_window and terminal_is_x_window rest on the window recorded by title
// alone.
unsigned long console_window() {
    return 0;
}

// The outputs stay unwritten, so a caller must test the result first.
bool text_area(unsigned long, int*, int*, int*, int*) {
    return false;
}

void forget_text_area(unsigned long) {}

// False makes GetConsoleTitleA turn to the terminal's report or the title last set.
bool read_terminal_name(std::string*, SavedName*) {
    return false;
}
bool bears_title(const SavedName&, const std::string&) {
    return false;
}
// True means nothing differs, so put_back_if_changed leaves the name alone.
bool name_as_saved(const SavedName&) {
    return true;
}
void put_back_name(const SavedName&) {}
}  // namespace window
}  // namespace platform

extern "C" HWND WINAPI FindWindowA(LPCSTR, LPCSTR) {
    return platform::system::fail_with(ERROR_FILE_NOT_FOUND, nullptr);
}
extern "C" HWND WINAPI GetWindow(HWND, UINT) {
    return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, nullptr);
}
extern "C" int WINAPI GetClassNameA(HWND, LPSTR, int) {
    return platform::system::fail_with(ERROR_INVALID_WINDOW_HANDLE, 0);
}
