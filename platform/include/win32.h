// The Win32 operations the programs use, by their platform names. On Windows they come
// from the system's headers and libraries; elsewhere from our platform layer.
#ifndef PLATFORM_WIN32_H
#define PLATFORM_WIN32_H

#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#include <conio.h>

#include "win32/processor.h"

// The console runtime's key-hit test.
static inline int key_hit(void) {
    return _kbhit();
}
// The C runtime's flush of an input stream drops what it has buffered.
static inline void discard_pending_input(void) {
    fflush(stdin);
}

#else
#include "win32/types.h"
#include "win32/system.h"
#include "win32/console.h"
#include "win32/serial.h"
#include "win32/gdi.h"
#include "win32/keyboard.h"
#include "win32/processor.h"
#endif

#endif
