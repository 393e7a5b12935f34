// Which window is the console's, from the facts alone.
#include <algorithm>

#include "window/console_window.h"

namespace platform {
namespace window {

ConsoleChoice choose_console_window(const ConsoleFacts& f) {
    // A $WINDOWID handed down from another terminal (one started from inside it) names a live
    // window too; the window's own process, where it says, tells the two apart.
    if (f.windowid_live && f.windowid_top != 0) {
        bool ours =
            f.windowid_pid == 0 || !f.windowid_same_host ||
            std::find(f.ancestors.begin(), f.ancestors.end(), f.windowid_pid) != f.ancestors.end();
        if (ours) {
            return {f.windowid_top, ConsoleRoad::windowid};
        }
    }
    if (f.terminal_pid != 0) {
        unsigned long found = 0;
        int count = 0;
        for (const PidWindow& w : f.windows) {
            if (w.pid == f.terminal_pid && w.mapped && w.same_host) {
                found = w.id;
                ++count;
            }
        }
        if (count == 1) {
            return {found, ConsoleRoad::ancestor};
        }
    }
    return {0, ConsoleRoad::none};
}

}  // namespace window
}  // namespace platform
