// A guest-side helper of the serial tests: sets and shows a line's modem control lines, as a
// test needs them to play a peer that holds CTS low or drops the carrier. With the UART's own
// loopback on, CTS follows RTS, DSR follows DTR and the carrier (DCD) follows OUT2.
//
//     modem_lines DEVICE [+|-]rts [+|-]dtr [+|-]out2 [+|-]loop [recheck] ...
//
// Prints the lines afterwards, and the bytes waiting in the output queue:
//     rts=1 dtr=1 out2=1 loop=1 cts=1 dsr=1 dcd=1 outq=0
// Opened without waiting for carrier, as root it passes a terminal's exclusive mode. Every
// open of a line raises its RTS and DTR again, so each call says what it wants them to be.
// An emulated UART's loopback raises no modem-status interrupt, so the driver learns of the
// new CTS only when the line's flow control is set anew: "recheck" turns it off and on again.
// "hold=SECONDS" keeps the line open that long afterwards, so that what was set stays while
// the next program opens it (the first open of a line sets OUT2 again).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Linux's bits for the UART's OUT2 output and its loopback, which the C library leaves out.
#ifndef TIOCM_OUT2
#define TIOCM_OUT2 0x4000
#endif
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE [+|-]rts|dtr|out2|loop ...\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const struct {
        const char* name;
        int bit;
    } lines[] = {
        {"rts", TIOCM_RTS}, {"dtr", TIOCM_DTR}, {"out2", TIOCM_OUT2}, {"loop", TIOCM_LOOP}};
    int hold = 0;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "hold=", 5) == 0) {
            hold = std::atoi(arg + 5);
            continue;
        }
        if (std::strcmp(arg, "recheck") == 0) {
            struct termios t;
            if (tcgetattr(fd, &t) != 0 || (t.c_cflag & CRTSCTS) == 0) {
                std::fprintf(stderr, "%s: the line has no hardware flow control\n", argv[0]);
                return 1;
            }
            struct termios off = t;
            off.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
            if (tcsetattr(fd, TCSANOW, &off) != 0 || tcsetattr(fd, TCSANOW, &t) != 0) {
                std::perror("tcsetattr");
                return 1;
            }
            continue;
        }
        int bit = 0;
        for (const auto& l : lines) {
            if (std::strcmp(arg + 1, l.name) == 0) {
                bit = l.bit;
            }
        }
        if ((arg[0] != '+' && arg[0] != '-') || bit == 0) {
            std::fprintf(stderr, "%s: not a line: %s\n", argv[0], arg);
            return 2;
        }
        if (ioctl(fd, arg[0] == '+' ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
            std::perror(arg);
            return 1;
        }
    }
    int state = 0;
    int queued = -1;
    if (ioctl(fd, TIOCMGET, &state) != 0) {
        std::perror("TIOCMGET");
        return 1;
    }
    ioctl(fd, TIOCOUTQ, &queued);
    std::printf("rts=%d dtr=%d out2=%d loop=%d cts=%d dsr=%d dcd=%d outq=%d\n",
                (state & TIOCM_RTS) != 0, (state & TIOCM_DTR) != 0, (state & TIOCM_OUT2) != 0,
                (state & TIOCM_LOOP) != 0, (state & TIOCM_CTS) != 0, (state & TIOCM_DSR) != 0,
                (state & TIOCM_CD) != 0, queued);
    std::fflush(stdout);
    if (hold > 0) {
        sleep(static_cast<unsigned>(hold));
    }
    close(fd);
    return 0;
}
