#include "console/event_devices.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace console {
namespace {

const char input_dir[] = "/dev/input";
// The epoll tag of the directory watch; devices are tagged with their slot.
const uint64_t watch_tag = ~static_cast<uint64_t>(0);
// More devices than any machine has: a flood of nodes cannot grow the set without end.
const size_t most_devices = 64;

bool is_event_node(const char* name) {
    if (strncmp(name, "event", 5) != 0 || name[5] == '\0') {
        return false;
    }
    for (const char* p = name + 5; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

void close_slot(EventDevices* set, size_t slot) {
    if (set->fds[slot] < 0) {
        return;
    }
    epoll_ctl(set->epoll_fd, EPOLL_CTL_DEL, set->fds[slot], nullptr);
    close(set->fds[slot]);
    set->fds[slot] = -1;
    set->nodes[slot] = 0;
}

// Opens one node, unless it is open already (a node is named again when its permissions
// change, as a device manager sets them after the kernel made it).
void open_node(EventDevices* set, const char* name) {
    char path[64];
    snprintf(path, sizeof path, "%s/%s", input_dir, name);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        close(fd);
        return;
    }
    size_t slot = set->fds.size();
    for (size_t i = 0; i < set->fds.size(); ++i) {
        int version = 0;
        if (set->fds[i] >= 0 && set->nodes[i] == st.st_rdev) {
            if (ioctl(set->fds[i], EVIOCGVERSION, &version) == 0) {
                close(fd);
                return;
            }
            close_slot(set, i);  // pulled out, and the node is a new device's already
        }
        if (set->fds[i] < 0 && slot == set->fds.size()) {
            slot = i;
        }
    }
    if (slot == set->fds.size()) {
        if (slot >= most_devices) {
            close(fd);
            return;
        }
        set->fds.push_back(-1);
        set->nodes.push_back(0);
    }
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.u64 = slot;
    if (!set->accept(fd, slot) || epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(fd);
        return;
    }
    set->fds[slot] = fd;
    set->nodes[slot] = st.st_rdev;
}

void open_present(EventDevices* set) {
    for (int n = 0; n < 64; ++n) {
        char name[16];
        snprintf(name, sizeof name, "event%d", n);
        open_node(set, name);
    }
}

void read_watch(EventDevices* set) {
    alignas(struct inotify_event) char buf[4096];
    ssize_t got;
    while ((got = read(set->watch_fd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof *e + e->len);
            if ((e->mask & IN_Q_OVERFLOW) != 0) {
                open_present(set);  // some were missed: look at them all
            } else if (e->len > 0 && is_event_node(e->name)) {
                open_node(set, e->name);
            }
        }
    }
}

void read_device(EventDevices* set, size_t slot, std::deque<INPUT_RECORD>* out) {
    struct input_event events[64];
    ssize_t got = 0;
    while (set->fds[slot] >= 0 && (got = read(set->fds[slot], events, sizeof events)) > 0) {
        for (size_t k = 0; k < static_cast<size_t>(got) / sizeof events[0]; ++k) {
            set->take(slot, events[k], out);
        }
    }
    if (set->fds[slot] >= 0 && (got == 0 || (errno != EAGAIN && errno != EINTR))) {
        close_slot(set, slot);  // unplugged (ENODEV): it is not asked again
    }
}

}  // namespace

bool open_event_devices(EventDevices* set) {
    if (set->epoll_fd >= 0) {
        return true;
    }
    set->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (set->epoll_fd < 0) {
        return false;
    }
    // The watch first, so that a device that comes while the present ones are opened is seen.
    set->watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (set->watch_fd >= 0 &&
        inotify_add_watch(set->watch_fd, input_dir, IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        close(set->watch_fd);
        set->watch_fd = -1;
    }
    if (set->watch_fd >= 0) {
        struct epoll_event ev;
        memset(&ev, 0, sizeof ev);
        ev.events = EPOLLIN;
        ev.data.u64 = watch_tag;
        epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, set->watch_fd, &ev);
    }
    open_present(set);
    if (set->watch_fd < 0 && !any_event_device(*set)) {
        close(set->epoll_fd);
        set->epoll_fd = -1;
        return false;
    }
    return true;
}

int event_devices_fd(const EventDevices& set) {
    return set.epoll_fd;
}

bool any_event_device(const EventDevices& set) {
    for (int fd : set.fds) {
        if (fd >= 0) {
            return true;
        }
    }
    return false;
}

void read_event_devices(EventDevices* set, std::deque<INPUT_RECORD>* out) {
    if (set->epoll_fd < 0) {
        return;
    }
    struct epoll_event ready[16];
    int n = epoll_wait(set->epoll_fd, ready, 16, 0);
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.u64 == watch_tag) {
            read_watch(set);
        } else if (ready[i].data.u64 < set->fds.size()) {
            read_device(set, static_cast<size_t>(ready[i].data.u64), out);
        }
    }
}

}  // namespace console
}  // namespace platform
