// The processor's identity as the Linux kernel reports it in /proc/cpuinfo: on ARM the fields
// of the main ID register ("CPU implementer", "CPU variant", "CPU part", "CPU revision"), on
// RISC-V the JEDEC vendor id ("mvendorid").
#ifndef PLATFORM_POSIX_SYSTEM_CPUINFO_H
#define PLATFORM_POSIX_SYSTEM_CPUINFO_H

#include <string>

#include "win32/processor.h"

namespace platform {
namespace system {

// The identity that the first processor's block of `text` (the file's contents) gives:
// PROCESSOR_ID_MIDR with the register put together from its fields (the architecture field,
// which the file gives only as the architecture's number, left 0), PROCESSOR_ID_MVENDORID
// with the vendor id, or PROCESSOR_ID_NONE where neither is there or readable.
processor_id processor_id_from_cpuinfo(const std::string& text);

// The start of /proc/cpuinfo (its first processors' blocks), or "" where it can't be read.
std::string read_cpuinfo();

}  // namespace system
}  // namespace platform

#endif
