// Systems without Linux input devices give the console no pointer devices of its own to read.
#include "console/pointer_devices.h"

namespace platform {
namespace console {

bool open_pointer_devices() {
    return false;
}
int pointer_devices_fd() {
    return -1;
}
void read_pointer_devices(std::deque<INPUT_RECORD>*) {}

}  // namespace console
}  // namespace platform
