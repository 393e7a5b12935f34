// What must happen before the process pauses in Sleep: the paint area shows the strokes it
// holds back, so that a program that draws and then only pauses shows them meanwhile.
#ifndef PLATFORM_POSIX_SYSTEM_PAUSES_H
#define PLATFORM_POSIX_SYSTEM_PAUSES_H

namespace platform {
namespace system {

// `hook` runs at the start of every Sleep from now on; one per process, a later call replaces it.
void before_pausing(void (*hook)());

}  // namespace system
}  // namespace platform

#endif
