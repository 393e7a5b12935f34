/*
 * Maps a caller's port name to a path under /dev by its form alone, without looking at the device.
 * An empty result means the name is refused.
 */
#include "serial/port_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace serial {
namespace {

// An empty string is no number, which rules out a bare "COM" or "pts/".
bool all_digits(const char* s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (!std::isdigit(static_cast<unsigned char>(*s))) {
            return false;
        }
    }
    return true;
}

// Refusing slashes and dots keeps the name directly inside /dev.
bool plain_device_name(const char* s) {
    for (; *s != '\0'; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (!std::isalnum(c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string serial_device_path(const char* name) {
    if (name == nullptr) {
        return {};
    }
    // The device-namespace form of a COM name, "\\.\COMn", is the same port.
    const bool device_namespace = std::strncmp(name, "\\\\.\\", 4) == 0;
    if (device_namespace) {
        name += 4;
    }
    // Each test runs only if the one before it held, so a short name is never read past its end.
    // COM1 becomes /dev/ttyS0; barring a leading zero keeps n at least 1, so n - 1 can't wrap, and
    // six digits fit an unsigned long.
    if (std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M' && all_digits(name + 3) &&
        name[3] != '0' && std::strlen(name + 3) <= 6) {
        unsigned long n = std::strtoul(name + 3, nullptr, 10);
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (device_namespace) {
        return {};  // no other name of this layer has a device-namespace form
    }
    // Case matters here, and a bare "tty" is refused.
    if (std::strncmp(name, "tty", 3) == 0 && name[3] != '\0' && plain_device_name(name + 3)) {
        return std::string("/dev/") + name;
    }
    if (std::strncmp(name, "pts/", 4) == 0 && all_digits(name + 4)) {
        return std::string("/dev/") + name;
    }
    return {};
}

}  // namespace serial
}  // namespace platform
