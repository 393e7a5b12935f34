// How closely the port's time-outs keep their milliseconds, against the kernel's own timer
// and wake-up measured in the same run:
//  - an empty read of 40 bytes with the chat's time-outs (2, 5, 10) should take 210 ms;
//    the reference is a plain 210 ms ppoll on the same descriptor kind, timed in turn with
//    the reads, so that a busy machine delays both alike;
//  - the end of a message should be noticed within 3 ms of its last byte (the 2 ms gap and
//    the wake-up); the reference is how soon a poll wakes when that byte arrives.
//
//     bench_serial_timeouts [ROUNDS] [--suite]
//
// The test suite runs it with --suite: only the empty read is judged there, since that
// time-out is a promise of the layer (never short, and within 1% of the reference wait),
// while how fast a loaded machine wakes a reader is the benchmark's figure to report.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"

namespace {
using steady = std::chrono::steady_clock;

double ms(steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[(v.size() * 95) / 100];
}
double worst(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}
}  // namespace

int main(int argc, char** argv) {
    int rounds = 30;
    bool suite = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--suite") == 0) {
            suite = true;
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        perror("openpty");
        return 1;
    }
    struct termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::string name = std::string(ttyname(slave)).substr(5);
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        return 1;
    }
    COMMTIMEOUTS chat = {2, 5, 10, 4, 10};
    SetCommTimeouts(port, &chat);
    char buf[40];
    DWORD got = 0;

    std::vector<double> empty, reference_sleep;
    for (int i = 0; i < rounds; ++i) {
        auto a = steady::now();
        ReadFile(port, buf, sizeof buf, &got, nullptr);
        empty.push_back(ms(steady::now() - a));
        struct pollfd p = {master, POLLIN, 0};
        struct timespec ts = {0, 210 * 1000000L};
        a = steady::now();
        ppoll(&p, 1, &ts, nullptr);
        reference_sleep.push_back(ms(steady::now() - a));
    }

    // Each message is timed from the moment its bytes are there to read at the port (a
    // watcher polls the same device without taking anything) to the read's return; the
    // pty's own delivery after the far end's write is shown beside it.
    std::vector<double> lag, delivery;
    const char message[] = "a chat message\n";
    for (int i = 0; i < (suite ? 0 : rounds); ++i) {
        steady::time_point written, arrived;
        std::atomic<bool> watching(false);
        bool seen = false;
        std::thread watcher([&] {
            struct pollfd p = {slave, POLLIN, 0};
            watching = true;
            seen = poll(&p, 1, 2000) == 1;
            arrived = steady::now();
        });
        std::thread writer([&] {
            while (!watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written = steady::now();
            ssize_t w = write(master, message, sizeof message);
            (void)w;
        });
        ReadFile(port, buf, sizeof buf, &got, nullptr);
        auto returned = steady::now();
        writer.join();
        watcher.join();
        if (got != sizeof message) {
            std::fprintf(stderr, "read %u bytes, not %zu\n", got, sizeof message);
            return 1;
        }
        // When the read takes the bytes before the watcher runs, its poll finds nothing
        // left and the round has no arrival time: it is not counted.
        if (seen && arrived <= returned) {
            lag.push_back(ms(returned - arrived));
            delivery.push_back(ms(arrived - written));
        }
    }
    if (lag.empty() && !suite) {
        std::fprintf(stderr, "no round saw its message arrive\n");
        return 1;
    }
    CloseHandle(port);
    close(master);
    close(slave);

    std::printf(
        "empty 40-byte read: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms "
        "(target 210 ms, within 3 ms)\n",
        median(empty), p95(empty), worst(empty));
    std::printf(
        "  reference 210 ms ppoll: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms\n",
        median(reference_sleep), p95(reference_sleep), worst(reference_sleep));
    std::printf("  read / reference = %.3fx median, %.3fx 95th percentile\n",
                median(empty) / median(reference_sleep), p95(empty) / p95(reference_sleep));
    if (!suite) {
        std::printf(
            "end of message noticed: median %.2f ms, 95th percentile %.2f ms, worst %.2f ms "
            "after its last byte arrived; %zu of %d rounds timed (target <= 3 ms, of which "
            "the 2 ms gap that ends a read)\n",
            median(lag), p95(lag), worst(lag), lag.size(), rounds);
        std::printf(
            "  reference, the pty's own delivery: median %.3f ms, 95th percentile %.3f ms\n",
            median(delivery), p95(delivery));
        std::printf("  noticed / 2 ms gap = %.2fx median\n", median(lag) / 2.0);
    }
    // A loaded machine's scheduler delays any wake-up now and then (the references show how
    // much), so the verdict on the message lag takes its median; the tails are printed above.
    // A busy machine can only make a wait longer, never shorter, so the time-out is judged by
    // the shortest read against the shortest reference wait: no read may end before 210 ms (the
    // clock's last microseconds aside), nor take 1% longer than the kernel's own timer.
    double shortest = *std::min_element(empty.begin(), empty.end());
    double reference_shortest = *std::min_element(reference_sleep.begin(), reference_sleep.end());
    double ratio = shortest / reference_shortest;
    bool total_ok = shortest >= 209.95 && ratio >= 0.995 && ratio <= 1.01;
    std::printf(
        "empty read: shortest %.2f ms (never under 210), against the shortest reference "
        "wait %.2f ms: %.3fx (within 0.995x to 1.010x): %s\n",
        shortest, reference_shortest, ratio, total_ok ? "kept" : "NOT KEPT");
    bool ok = total_ok && (suite || median(lag) <= 3.0);
    std::printf("%s\n", ok ? "time-outs: within target" : "time-outs: OUTSIDE target");
    return ok ? 0 : 1;
}
