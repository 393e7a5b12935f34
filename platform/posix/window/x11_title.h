// The terminal window's name as the X server holds it, kept so that it can be given back
// exactly where the terminal cannot take it back through escape sequences.
#ifndef PLATFORM_POSIX_WINDOW_X11_TITLE_H
#define PLATFORM_POSIX_WINDOW_X11_TITLE_H

#include <string>

namespace platform {
namespace window {

struct NameProperty {
    bool present = false;
    unsigned long type = 0;
    int format = 8;
    std::string bytes;
};

// The window that bears the terminal's title, and its WM_NAME and _NET_WM_NAME as they were.
struct SavedName {
    unsigned long window = 0;
    NameProperty name, net_name;
};

// The title of the terminal window that runs this process, as UTF-8, with its name properties
// in *saved: the window $WINDOWID names or holds, else the console's window as the layer knows
// it; false when there is no such window to read.
bool read_terminal_name(std::string* title, SavedName* saved);
// Whether the saved window now bears `title` (UTF-8).
bool bears_title(const SavedName& saved, const std::string& title);
// Whether the saved window's name properties are now byte for byte the saved ones (true when
// the window cannot be read: there is nothing to put back then).
bool name_as_saved(const SavedName& saved);
// Puts the saved properties back on their window, and removes a name it did not have.
void put_back_name(const SavedName& saved);

}  // namespace window
}  // namespace platform

#endif
