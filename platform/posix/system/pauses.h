// What must happen before the process pauses in Sleep: the paint area shows the strokes it
// holds back, so that a program that draws and then only pauses shows them meanwhile; and what
// may go on while it pauses: the console host takes in the terminal's answers to its queries.
#ifndef PLATFORM_POSIX_SYSTEM_PAUSES_H
#define PLATFORM_POSIX_SYSTEM_PAUSES_H

namespace platform {
namespace system {

// `hook` runs at the start of every Sleep from now on; one per process, a later call replaces it.
void before_pausing(void (*hook)());
// `work` may use every Sleep from now on, up to the pause's end (`end_tick`, GetTickCount's
// clock): it returns by then, and the pause lasts what remains. One per process, a later call
// replaces it.
void during_pauses(void (*work)(unsigned long end_tick));

}  // namespace system
}  // namespace platform

#endif
