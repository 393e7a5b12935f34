/*
 * Pairs each remembered descriptor with its exit registry entry in a fixed table guarded by one
 * mutex, so that closing a port can withdraw that entry. Giving the line back bypasses the table
 * and its lock.
 */
#include "serial/exit_restore.h"

#include <mutex>

#include "system/exit_registry.h"

namespace platform {
namespace serial {
namespace {

// Which registry entry holds each open port.
struct remembered_port {
    int fd = -1;
    int entry = -1;
};
remembered_port ports[16];
std::mutex ports_lock;

}  // namespace

void give_back_port(int fd, const struct termios& original) {
    system::give_back_line(fd, original);
}

bool remember_open_port(int fd, const struct termios& original, bool wire) {
    std::lock_guard<std::mutex> g(ports_lock);
    for (remembered_port& p : ports) {
        // A negative descriptor marks a free slot.
        if (p.fd < 0) {
            // The slot is filled only after the registry accepts, so a refusal leaves it free.
            int entry = system::remember_line(fd, original, wire);
            if (entry < 0) {
                return false;
            }
            p.fd = fd;
            p.entry = entry;
            return true;
        }
    }
    return false;
}

void forget_open_port(int fd) {
    std::lock_guard<std::mutex> g(ports_lock);
    for (remembered_port& p : ports) {
        if (p.fd == fd) {
            system::forget(p.entry);
            p.fd = -1;
            p.entry = -1;
        }
    }
}

}  // namespace serial
}  // namespace platform
