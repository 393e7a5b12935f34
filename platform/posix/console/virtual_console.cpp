/*
 * Both answers come from asking descriptor 0 directly, so a standard input redirected to a file or
 * pipe gives 0 from the first function and false from the second, which takes the number the first
 * returns.
 */
#include "console/virtual_console.h"

#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace console {

int virtual_console_number() {
    char type = 0;
    struct stat st;
    // /dev/ttyN is character device 4, N with N from 1 to 63; KDGKBTYPE answers only there.
    if (ioctl(STDIN_FILENO, KDGKBTYPE, &type) != 0 || fstat(STDIN_FILENO, &st) != 0 ||
        !S_ISCHR(st.st_mode) || major(st.st_rdev) != 4 || minor(st.st_rdev) < 1 ||
        minor(st.st_rdev) > 63) {
        return 0;
    }
    return static_cast<int>(minor(st.st_rdev));
}

bool virtual_console_in_front(int n) {
    struct vt_stat state;
    int mode = KD_GRAPHICS;
    // The n > 0 test turns "no console" (0) into false before any ioctl is made.
    return n > 0 && ioctl(STDIN_FILENO, VT_GETSTATE, &state) == 0 && state.v_active == n &&
           ioctl(STDIN_FILENO, KDGETMODE, &mode) == 0 && mode == KD_TEXT;
}

}  // namespace console
}  // namespace platform
