// The POSIX serial operations on real pseudo-terminals: one end is the port, the test holds
// the other, as a null-modem's far end would.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial/port.h"
#include "serial/port_names.h"
#include "system/exit_registry.h"
#include "win32.h"

// termios2_probe.cpp
bool system_has_termios2(int fd);

namespace {

using steady = std::chrono::steady_clock;

long long ms_since(steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count();
}

TEST(SerialNames, OnlySerialLinesMapToADevice) {
    struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com3", "/dev/ttyS2"},
        {"COM10", "/dev/ttyS9"},
        {"COM256", "/dev/ttyS255"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM0", "/dev/ttyACM0"},
        {"ttyS1", "/dev/ttyS1"},
        {"ttyAMA0", "/dev/ttyAMA0"},
        {"pts/3", "/dev/pts/3"},
        {"pts/123", "/dev/pts/123"},
        // The device-namespace form of a COM name, as Windows programs open COM10 and above.
        {"\\\\.\\COM1", "/dev/ttyS0"},
        {"\\\\.\\COM10", "/dev/ttyS9"},
        {"\\\\.\\com3", "/dev/ttyS2"},
        {"\\\\.\\COM0", ""},
        {"\\\\.\\COM", ""},
        {"\\\\.\\", ""},
        {"\\\\.\\ttyUSB0", ""},
        {"\\\\.\\pts/3", ""},
        {"\\\\?\\COM1", ""},
        {"\\.\\COM1", ""},
        {"//./COM1", ""},
        // Anything else opens nothing: disks, other devices, paths, the controlling terminal.
        {"COM0", ""},
        {"COM", ""},
        {"COM1a", ""},
        {"COM-1", ""},
        {"COM01", ""},
        {"sda", ""},
        {"null", ""},
        {"tty", ""},
        {"tty/../sd", ""},
        {"ttyS0/x", ""},
        {"tty..", ""},
        {"pts/", ""},
        {"pts/a", ""},
        {"pts/1/", ""},
        {"pts/../", ""},
        {"../tty1", ""},
        {"/dev/tty", ""},
        {"", ""},
        {"ptmx", ""},
        {"zero", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::serial::serial_device_path(c.name), c.path) << c.name;
    }
    EXPECT_EQ(platform::serial::serial_device_path(nullptr), "");
}

BYTE byte_size(const struct termios& t) {
    switch (t.c_cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

// A pseudo-terminal pair: the port is the slave, by its pts/N name; the test holds the master.
// The test keeps a slave descriptor of its own open so the master never sees a hang-up.
class PtyPort : public ::testing::Test {
  protected:
    int master = -1;
    int slave = -1;
    std::string name;

    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        name = std::string(ttyname(slave)).substr(5);  // "pts/N"
        ASSERT_EQ(name.rfind("pts/", 0), 0u);
    }
    void TearDown() override {
        if (master >= 0) {
            close(master);
        }
        if (slave >= 0) {
            close(slave);
        }
    }
    HANDLE open_port() {
        return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    HANDLE open_with(DWORD read_interval, DWORD read_mult, DWORD read_const, DWORD write_mult = 0,
                     DWORD write_const = 0) {
        HANDLE h = open_port();
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS t = {read_interval, read_mult, read_const, write_mult, write_const};
        EXPECT_TRUE(SetCommTimeouts(h, &t));
        return h;
    }
    void far_end_writes(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string far_end_reads(size_t want, int timeout_ms = 2000) {
        std::string got;
        auto start = steady::now();
        while (got.size() < want && ms_since(start) < timeout_ms) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, static_cast<size_t>(n));
                }
            }
        }
        return got;
    }
    std::string read_port(HANDLE h, DWORD count, BOOL* ok = nullptr) {
        std::string buf(count, '\0');
        DWORD got = 12345;
        BOOL r = ReadFile(h, &buf[0], count, &got, nullptr);
        if (ok != nullptr) {
            *ok = r;
        }
        EXPECT_LE(got, count);
        buf.resize(got <= count ? got : 0);
        return buf;
    }
};

TEST_F(PtyPort, OpensExclusivelyAndClosesOnce) {
    HANDLE h = open_port();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A second opener, through the same name or another path to the same device, is refused.
    for (int i = 0; i < 2; ++i) {
        HANDLE again = open_port();
        EXPECT_EQ(again, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    int other = open(("/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0 && geteuid() != 0) {
        ADD_FAILURE() << "a plain open got past the exclusive port";
    }
    if (other >= 0) {
        close(other);
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(CloseHandle(h), FALSE);  // already closed
    HANDLE reopened = open_port();
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CloseHandle(reopened), TRUE);
}

// What the exclusivity holds: later openers are refused, except root, whom the kernel lets
// past a terminal's exclusive mode; the lock refuses a second port on the line even to root.
TEST_F(PtyPort, LaterOpenersAreRefusedExceptRoot) {
    ASSERT_EQ(fchmod(slave, 0666), 0);  // so that any user may try it
    HANDLE h = open_port();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string path = "/dev/" + name;
    // Whether a plain open of the line by `uid` succeeds (-1 to stay who we are); errno else.
    auto open_as = [&](int uid) {
        pid_t child = fork();
        if (child == 0) {
            if (uid >= 0 &&
                (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
                _exit(100);
            }
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            _exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    if (geteuid() == 0) {
        EXPECT_EQ(open_as(65534), EBUSY) << "a later user's open got past the exclusive line";
        EXPECT_EQ(open_as(-1), 0) << "root is let past a terminal's exclusive mode";
    } else {
        EXPECT_EQ(open_as(-1), EBUSY) << "a later open got past the exclusive line";
    }
    EXPECT_EQ(open_port(), INVALID_HANDLE_VALUE);  // the lock: refused to anyone
    EXPECT_EQ(CloseHandle(h), TRUE);
    EXPECT_EQ(open_as(geteuid() == 0 ? 65534 : -1), 0) << "still held after the close";
}

TEST_F(PtyPort, RawWhileOpenKeepingTheLineAndRestoredAfter) {
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    before.c_cflag =
        (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | PARODD | CSTOPB;
    before.c_iflag |= INPCK | ICRNL | IXON;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&before, B57600);
    cfsetospeed(&before, B57600);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    HANDLE h = open_with(20, 0, 500);
    // Raw: the flow-control, line-editing, signal and line-end characters pass as they are,
    // both ways, and nothing is echoed back to the far end.
    const std::string special = "\x11\x13\r\x7f\x03\x04\x16\x1a\n";
    far_end_writes(special);
    std::string got;
    for (int i = 0; i < 10 && got.size() < special.size(); ++i) {
        got += read_port(h, static_cast<DWORD>(special.size() - got.size()));
    }
    EXPECT_EQ(got, special);
    EXPECT_EQ(far_end_reads(1, 200), "") << "echoed";
    DWORD taken = 0;
    ASSERT_TRUE(WriteFile(h, special.data(), static_cast<DWORD>(special.size()), &taken, nullptr));
    EXPECT_EQ(far_end_reads(special.size() + 1, 500), special);
    struct termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    // (Linux ptys hold only 8 bits without parity; whatever the line had, it keeps.)
    const tcflag_t line_bits = CSIZE | PARENB | PARODD | CSTOPB;
    EXPECT_EQ(during.c_cflag & line_bits, before.c_cflag & line_bits);
    EXPECT_NE(before.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B57600));

    DCB dcb;
    std::memset(&dcb, 0xAB, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, byte_size(before));
    EXPECT_EQ(dcb.Parity, (before.c_cflag & PARENB) == 0 ? NOPARITY : ODDPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.fParity, 1u);  // input parity checking
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fOutX, 0u);  // flow-control characters would not pass 8-bit clean
    EXPECT_EQ(dcb.XonChar, static_cast<char>(before.c_cc[VSTART]));
    EXPECT_EQ(dcb.XoffChar, static_cast<char>(before.c_cc[VSTOP]));

    ASSERT_EQ(CloseHandle(h), TRUE);
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

TEST_F(PtyPort, SettingsReadAndWrittenAtAnySpeed) {
    HANDLE h = open_port();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct {
        DWORD baud;
        BYTE size, parity, stop;
        bool classic;  // a rate with one of the classic Bnnn codes
    } cases[] = {{9600, 8, NOPARITY, ONESTOPBIT, true},
                 {115200, 7, EVENPARITY, TWOSTOPBITS, true},
                 {250000, 8, MARKPARITY, ONESTOPBIT, false},
                 {1200, 5, SPACEPARITY, ONE5STOPBITS, true},
                 {2000000, 6, ODDPARITY, ONESTOPBIT, false}};
    for (const auto& c : cases) {
        DCB dcb;
        std::memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(h, &dcb));
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.size;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        // The portable sources reach only the classic rates on Linux (through their Bnnn
        // codes), and so do the Linux sources where the system has no termios2 ioctls; any
        // other rate is refused, and the device keeps the speed it had.
        const bool reached = c.classic || (HWTOOLS_LINUX_SOURCES && system_has_termios2(slave));
        if (!reached) {
            DWORD asked = dcb.BaudRate;
            EXPECT_FALSE(SetCommState(h, &dcb)) << c.baud;
            DCB kept;
            std::memset(&kept, 0, sizeof kept);
            ASSERT_TRUE(GetCommState(h, &kept));
            EXPECT_NE(kept.BaudRate, asked);
            continue;
        }
        ASSERT_TRUE(SetCommState(h, &dcb)) << c.baud;
        DCB back;
        std::memset(&back, 0, sizeof back);
        ASSERT_TRUE(GetCommState(h, &back));
        EXPECT_EQ(back.BaudRate, c.baud);
        // The record tells what the device holds (a Linux pty keeps no size or parity).
        struct termios now;
        ASSERT_EQ(tcgetattr(slave, &now), 0);
        EXPECT_EQ(back.ByteSize, byte_size(now));
        if ((now.c_cflag & PARENB) != 0) {
            EXPECT_EQ(back.Parity, c.parity);
        } else {
            EXPECT_EQ(back.Parity, NOPARITY);
        }
        EXPECT_EQ(back.StopBits, byte_size(now) == 5    ? c.stop
                                 : c.stop == ONESTOPBIT ? ONESTOPBIT
                                                        : TWOSTOPBITS);
    }
    DCB bad;
    std::memset(&bad, 0, sizeof bad);
    ASSERT_TRUE(GetCommState(h, &bad));
    bad.ByteSize = 9;
    EXPECT_FALSE(SetCommState(h, &bad));
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST_F(PtyPort, EightBitCleanBothWays) {
    HANDLE h = open_with(20, 0, 2000);
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    far_end_writes(all);
    std::string got;
    for (int i = 0; i < 20 && got.size() < all.size(); ++i) {
        got += read_port(h, static_cast<DWORD>(all.size() - got.size()));
    }
    EXPECT_EQ(got, all);
    DWORD taken = 0;
    ASSERT_TRUE(WriteFile(h, all.data(), static_cast<DWORD>(all.size()), &taken, nullptr));
    EXPECT_EQ(taken, all.size());
    EXPECT_EQ(far_end_reads(all.size()), all);
    CloseHandle(h);
}

TEST_F(PtyPort, ReadTimeoutsHaveThePlatformsMeaning) {
    // The chat's time-outs: 2 ms between bytes, 5 ms a byte asked for plus 10 ms in all.
    HANDLE h = open_with(2, 5, 10);

    auto start = steady::now();
    EXPECT_EQ(read_port(h, 40), "");  // nothing comes: the total limit, 210 ms
    long long waited = ms_since(start);
    EXPECT_GE(waited, 209);
    EXPECT_LT(waited, 1000);

    far_end_writes("0123456789");  // the count asked for has come: at once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = steady::now();
    EXPECT_EQ(read_port(h, 10), "0123456789");
    EXPECT_LT(ms_since(start), 100);

    far_end_writes(std::string("hello\n\0", 7));  // fewer than asked: ends at the gap
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start = steady::now();
    EXPECT_EQ(read_port(h, 40), std::string("hello\n\0", 7));
    EXPECT_LT(ms_since(start), 150);

    // Two pieces with a pause between: the gap ends the first read with the first piece.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        far_end_writes("cd");
    });
    far_end_writes("ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_port(h, 40), "ab");
    later.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_port(h, 40), "cd");

    // MAXDWORD with no total: whatever is there, at once.
    COMMTIMEOUTS now = {0xFFFFFFFFu, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &now));
    start = steady::now();
    EXPECT_EQ(read_port(h, 40), "");
    EXPECT_LT(ms_since(start), 50);
    COMMTIMEOUTS stored;
    ASSERT_TRUE(GetCommTimeouts(h, &stored));
    EXPECT_EQ(std::memcmp(&stored, &now, sizeof now), 0);
    CloseHandle(h);
}

TEST_F(PtyPort, ReadIntervalCountsFromTheLastByte) {
    // Bytes 30 ms apart with a 50 ms interval: no gap is long enough to end the read, so they
    // all come back in one read, which ends 50 ms after the last of them.
    HANDLE h = open_with(50, 0, 3000);
    const std::string bytes = "abcdef";
    int rounds_kept_pace = 0;
    for (int round = 0; round < 5 && rounds_kept_pace < 2; ++round) {
        long long longest_gap = 0;
        steady::time_point last_written;
        std::thread writer([&] {
            auto previous = steady::now();
            for (char c : bytes) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                ASSERT_EQ(write(master, &c, 1), 1);
                auto now = steady::now();
                longest_gap = std::max<long long>(
                    longest_gap,
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - previous).count());
                previous = now;
            }
            last_written = previous;
        });
        std::string got = read_port(h, 40);
        auto returned = steady::now();
        writer.join();
        if (longest_gap >= 45) {
            // The machine held the writer up for nearly the interval: this round proves nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            PurgeComm(h, PURGE_RXCLEAR);
            continue;
        }
        ++rounds_kept_pace;
        EXPECT_EQ(got, bytes) << "round " << round;
        EXPECT_GE(
            std::chrono::duration_cast<std::chrono::milliseconds>(returned - last_written).count(),
            49)
            << "round " << round;
        PurgeComm(h, PURGE_RXCLEAR);
    }
    EXPECT_GE(rounds_kept_pace, 1) << "the writer never kept its 30 ms pace";
    CloseHandle(h);
}

TEST_F(PtyPort, LargestTimeoutsStillEndWhenTheCountHasCome) {
    const DWORD most = 0xFFFFFFFFu;
    COMMTIMEOUTS cases[] = {
        {0, most, most, most, most}, {0, most, 0, most, 0}, {1, 0, most, 0, most}};
    for (const COMMTIMEOUTS& c : cases) {
        HANDLE h = open_with(c.ReadIntervalTimeout, c.ReadTotalTimeoutMultiplier,
                             c.ReadTotalTimeoutConstant, c.WriteTotalTimeoutMultiplier,
                             c.WriteTotalTimeoutConstant);
        std::string bytes(4000, 'q');
        DWORD taken = 0;
        auto start = steady::now();
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &taken, nullptr));
        EXPECT_EQ(taken, bytes.size());
        EXPECT_EQ(far_end_reads(bytes.size()), bytes);
        far_end_writes(std::string(40, 'r'));
        std::string got;
        for (int i = 0; i < 40 && got.size() < 40; ++i) {
            got += read_port(h, static_cast<DWORD>(40 - got.size()));
        }
        EXPECT_EQ(got, std::string(40, 'r'));
        EXPECT_LT(ms_since(start), 3000);
        CloseHandle(h);
    }
}

TEST_F(PtyPort, WriteGivesUpAfterItsTimeoutAndReportsWhatWasTaken) {
    HANDLE h = open_with(0xFFFFFFFFu, 0, 0, 0, 50);
    // Nobody reads the far end: the line's queue fills and the write must give up.
    std::string block(4096, 'w');
    DWORD total = 0;
    DWORD taken = 0;
    auto start = steady::now();
    for (int i = 0; i < 1000; ++i) {
        taken = 0;
        WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &taken, nullptr);
        total += taken;
        if (taken < block.size()) {
            break;
        }
    }
    EXPECT_LT(taken, block.size()) << "the queue never filled";
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_GT(total, 0u);
    CloseHandle(h);
}

TEST_F(PtyPort, PurgeDropsWaitingInput) {
    HANDLE h = open_with(0xFFFFFFFFu, 0, 0);
    far_end_writes("stale bytes");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_EQ(read_port(h, 40), "");
    far_end_writes("fresh");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(read_port(h, 40), "fresh");
    CloseHandle(h);
}

TEST_F(PtyPort, VanishedFarEndFailsReadsAndWrites) {
    HANDLE h = open_with(2, 5, 10, 4, 10);
    close(master);
    master = -1;
    close(slave);
    slave = -1;
    for (int i = 0; i < 3; ++i) {
        // The read fails once its time-out (210 ms) is up, never sooner and never much later:
        // a loop of reads is paced, not spinning, and never stuck.
        BOOL ok = TRUE;
        auto start = steady::now();
        EXPECT_EQ(read_port(h, 40, &ok), "");
        EXPECT_FALSE(ok);
        long long waited = ms_since(start);
        EXPECT_GE(waited, 209);
        EXPECT_LT(waited, 1000);
        // A write fails at once, taking nothing.
        DWORD taken = 99;
        start = steady::now();
        EXPECT_FALSE(WriteFile(h, "A\n", 3, &taken, nullptr));
        EXPECT_EQ(taken, 0u);
        EXPECT_LT(ms_since(start), 100);
    }
    // Without a total time-out there is nothing to wait for: the failure comes at once.
    COMMTIMEOUTS none = {0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &none));
    BOOL ok = TRUE;
    auto start = steady::now();
    EXPECT_EQ(read_port(h, 40, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_LT(ms_since(start), 100);
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    GetCommState(h, &dcb);  // may fail; must not crash
    EXPECT_EQ(CloseHandle(h), TRUE);
}

// What a port name can lead to besides a terminal: a FIFO, a file, a folder, each also behind
// a tty* symlink as one in /dev might be. None of them may even be opened, since an open has
// effects of its own (a writer blocked on a FIFO wakes up); inotify sees every open.
TEST(SerialOpen, OnlyCharacterDevicesAreEverOpened) {
    char dir_template[] = "/tmp/serial-open-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    ASSERT_NE(dir, nullptr);
    const std::string d = dir;
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    int f = open((d + "/file").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(f, 0);
    ASSERT_EQ(write(f, "data", 4), 4);
    close(f);
    ASSERT_EQ(mkdir((d + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("fifo", (d + "/ttyFIFO").c_str()), 0);
    ASSERT_EQ(symlink("file", (d + "/ttyFILE").c_str()), 0);
    ASSERT_EQ(symlink("folder", (d + "/ttyDIR").c_str()), 0);

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir, IN_OPEN), 0);
    const char* names[] = {"fifo", "file", "folder", "ttyFIFO", "ttyFILE", "ttyDIR", "missing"};
    const int modes[] = {O_RDWR, O_RDONLY, O_WRONLY};
    for (const char* n : names) {
        for (int mode : modes) {
            SCOPED_TRACE(std::string(n) + " mode " + std::to_string(mode));
            errno = 0;
            int fd = platform::serial::open_line_device((d + "/" + n).c_str(), mode);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, std::strcmp(n, "missing") == 0 ? ENOENT : ENOTTY);
            if (fd >= 0) {
                close(fd);
            }
            char events[4096];
            ssize_t got = read(watch, events, sizeof events);
            EXPECT_EQ(got, -1) << "something under the test folder was opened";
            if (got > 0) {
                const struct inotify_event* e =
                    reinterpret_cast<const struct inotify_event*>(events);
                ADD_FAILURE() << "opened: " << (e->len > 0 ? e->name : "the folder");
            }
        }
    }
    close(watch);
    // A character device that is no terminal is opened to find that out, and refused.
    errno = 0;
    EXPECT_EQ(platform::serial::open_line_device("/dev/null", O_RDWR), -1);
    EXPECT_EQ(errno, ENOTTY);
    for (const char* n : names) {
        unlink((d + "/" + n).c_str());
    }
    rmdir((d + "/folder").c_str());
    rmdir(dir);
}

#ifdef __linux__
// The machine's own consoles are terminals too, but never a line: refused by their device
// number, before any open. UARTs (4,64 and up) and USB adapters are lines.
TEST(SerialOpen, ConsolesAreNoLines) {
    struct {
        unsigned int major, minor;
        bool console;
    } const cases[] = {
        {4, 0, true},    {4, 2, true},   {4, 63, true},   {5, 1, true},
        {4, 64, false},  {4, 65, false}, {188, 0, false}, {166, 0, false},
        {136, 3, false}, {5, 0, false},  {5, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "," + std::to_string(c.minor));
        EXPECT_EQ(platform::serial::is_console_device(makedev(c.major, c.minor)), c.console);
    }
}

// The same through a name: device nodes of the consoles made in a private folder. The folder
// is a tmpfs mounted nodev in a mount namespace of a child's own, so that no device behind a
// node can ever be opened there, even if the refusal were missing: a refused node gives
// ENOTTY, one that was tried gives EACCES; inotify sees any open.
TEST(SerialOpen, ConsoleNodesAreRefusedUnopened) {
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(result[0]);
        auto tell = [&](const std::string& line) {
            ssize_t ignored = write(result[1], line.data(), line.size());
            (void)ignored;
        };
        char dir_template[] = "/tmp/serial-console-XXXXXX";
        const char* dir = mkdtemp(dir_template);
        if (dir == nullptr || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir, "tmpfs", MS_NODEV | MS_NOSUID | MS_NOEXEC, "size=64k") != 0) {
            tell(std::string("skip no private nodev mount: ") + std::strerror(errno));
            _exit(0);
        }
        const std::string d = dir;
        const struct {
            const char* name;
            unsigned int major, minor;
        } nodes[] = {{"tty0", 4, 0}, {"tty2", 4, 2}, {"tty63", 4, 63}, {"console", 5, 1}};
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const auto& n : nodes) {
            if (mknod((d + "/" + n.name).c_str(), S_IFCHR | 0600, makedev(n.major, n.minor))) {
                tell(std::string("skip no mknod: ") + std::strerror(errno));
                _exit(0);
            }
        }
        inotify_add_watch(watch, dir, IN_OPEN);
        for (const auto& n : nodes) {
            errno = 0;
            int fd = platform::serial::open_line_device((d + "/" + n.name).c_str(), O_RDWR);
            int err = errno;
            char events[4096];
            bool opened = read(watch, events, sizeof events) > 0;
            tell(std::string(n.name) + (fd >= 0 ? " opened" : "") + (opened ? " touched" : "") +
                 " errno " + std::strerror(err) + "\n");
        }
        umount(dir);
        rmdir(dir);
        _exit(0);
    }
    close(result[1]);
    std::string said;
    char buf[512];
    ssize_t got;
    while ((got = read(result[0], buf, sizeof buf)) > 0) {
        said.append(buf, static_cast<size_t>(got));
    }
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (said.rfind("skip", 0) == 0) {
        GTEST_SKIP() << said;
    }
    const std::string refused = std::string(" errno ") + std::strerror(ENOTTY) + "\n";
    EXPECT_EQ(said, "tty0" + refused + "tty2" + refused + "tty63" + refused + "console" + refused);
}

const unsigned long kTiocGExcl = 0x80045440;  // TIOCGEXCL: whether a terminal is exclusive
bool exclusive(int fd) {
    int on = 0;
    return ioctl(fd, kTiocGExcl, &on) == 0 && on != 0;
}
#endif

// The process remembers each open port, to give its line back on every way out, in a table of
// fixed size. A port opened when that table is full is refused before its line is touched.
TEST(SerialOpen, APortBeyondTheOpenPortTableIsRefusedWithItsLineUnchanged) {
    struct line {
        int master = -1, slave = -1;
        std::string name;
        HANDLE port = INVALID_HANDLE_VALUE;
    };
    std::vector<line> lines(64);
    size_t refused = lines.size();
    struct termios before;
    for (size_t i = 0; i < lines.size(); ++i) {
        line& l = lines[i];
        ASSERT_EQ(openpty(&l.master, &l.slave, nullptr, nullptr, nullptr), 0);
        l.name = std::string(ttyname(l.slave)).substr(5);
        ASSERT_EQ(tcgetattr(l.slave, &before), 0);
        l.port = CreateFileA(l.name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (l.port == INVALID_HANDLE_VALUE) {
            refused = i;
            break;
        }
    }
    ASSERT_LT(refused, lines.size()) << "every port opened: the table has no end";
    EXPECT_GE(refused, 16u) << "fewer ports than the table promises";
    EXPECT_EQ(GetLastError(), 4u);  // the platform's ERROR_TOO_MANY_OPEN_FILES
    line& last = lines[refused];
    struct termios after;
    ASSERT_EQ(tcgetattr(last.slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
#ifdef __linux__
    EXPECT_FALSE(exclusive(last.slave));
#endif
    // With one port closed there is room again, for the line that was refused.
    ASSERT_EQ(CloseHandle(lines[0].port), TRUE);
    lines[0].port = INVALID_HANDLE_VALUE;
    last.port = CreateFileA(last.name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(last.port, INVALID_HANDLE_VALUE);
    for (line& l : lines) {
        if (l.port != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(CloseHandle(l.port), TRUE);
        }
        if (l.master >= 0) {
            close(l.master);
            close(l.slave);
        }
    }
}

// On the way out (a signal, exit) a line is given back without waiting for its output; a line
// with a wire also has its unsent output dropped first, since the kernel's last close would
// otherwise wait out the driver's closing wait for a line that cannot send. On a pty, output
// that the master's full input buffer cannot take yet waits in the pty's own queue, as a
// line's waits in its driver's: dropped, the master never reads it.
TEST(SerialExit, UnsentOutputIsDroppedOnTheWayOutOnlyWhenAsked) {
    const std::string sent(4096 + 2000, 'u');  // more than the master's input buffer holds
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "kept");
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        int entry = platform::system::remember_line(slave, t, drop);
        ASSERT_GE(entry, 0);
        ASSERT_EQ(write(slave, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the buffer fills
        platform::system::give_everything_back();
        platform::system::forget(entry);
        std::string got;
        struct pollfd p = {master, POLLIN, 0};
        while (poll(&p, 1, 200) == 1) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        if (drop) {
            EXPECT_LT(got.size(), sent.size());
            EXPECT_EQ(got, sent.substr(0, got.size()));
        } else {
            EXPECT_EQ(got, sent);
        }
        close(master);
        close(slave);
    }
}

TEST(SerialHandles, OperationsOnAHandleThatIsNoPortFail) {
    int dummy = 0;
    HANDLE not_ports[] = {INVALID_HANDLE_VALUE, nullptr, &dummy};
    for (HANDLE h : not_ports) {
        DCB dcb;
        std::memset(&dcb, 0x5A, sizeof dcb);
        DCB untouched = dcb;
        EXPECT_FALSE(GetCommState(h, &dcb));
        EXPECT_EQ(std::memcmp(&dcb, &untouched, sizeof dcb), 0);
        COMMTIMEOUTS t = {2, 5, 10, 4, 10};
        EXPECT_FALSE(SetCommTimeouts(h, &t));
        EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
        char buf[4];
        DWORD n = 7;
        EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(n, 0u);
        n = 7;
        EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(CloseHandle(h), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(SerialOpen, NamesThatAreNoSerialLineOpenNothing) {
    const char* names[] = {"", "sda", "null", "zero", "tty", "ptmx", "COM0", "pts/x", "../pts/0"};
    for (const char* n : names) {
        EXPECT_EQ(
            CreateFileA(n, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE)
            << n;
    }
    // A pts number that does not exist.
    EXPECT_EQ(
        CreateFileA("pts/999", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
}

}  // namespace
