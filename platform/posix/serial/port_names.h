// Which device a port name stands for. Only names of serial lines map to a device, so that a
// typed name can never open a disk or any other kind of device.
#ifndef PLATFORM_POSIX_SERIAL_PORT_NAMES_H
#define PLATFORM_POSIX_SERIAL_PORT_NAMES_H

#include <string>

namespace platform {
namespace serial {

// COMn (n from 1, any case) is /dev/ttyS(n-1), and so is its device-namespace form "\\.\COMn";
// a name beginning with "tty" or "pts/N" is that device under /dev. Empty for any other name
// (also for one with another '/' or a "..").
std::string serial_device_path(const char* name);

}  // namespace serial
}  // namespace platform

#endif
