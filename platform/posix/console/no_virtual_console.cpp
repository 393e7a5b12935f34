// Systems without Linux virtual consoles: standard input is never one.
#include "console/virtual_console.h"

namespace platform {
namespace console {

int virtual_console_number() {
    return 0;
}
bool virtual_console_in_front(int) {
    return false;
}

}  // namespace console
}  // namespace platform
