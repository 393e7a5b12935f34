// The recording fake's serial port: scripted line settings and received bytes.
// Operations record "CreateFileA" (access, share, creation, flags; data the name),
// "GetCommState", "SetCommState", "SetCommTimeouts" (the five values), "GetCommTimeouts",
// "PurgeComm" (flags), "ReadFile" (handle, count asked; data the bytes delivered) and
// "WriteFile" (handle, count; data the bytes written), each with the handle first.
#ifndef PLATFORM_FAKE_SERIAL_H
#define PLATFORM_FAKE_SERIAL_H

#include <deque>
#include <string>

#include "win32.h"

namespace fake {

// What CreateFileA returns by default: a port handle, distinct from the console's.
extern HANDLE const port_handle;
// The line settings that GetCommState reports (its result: script "GetCommState").
extern DCB comm_state;
// The time-outs that SetCommTimeouts stored last.
extern COMMTIMEOUTS comm_timeouts;
// Chunks the port delivers, one per ReadFile; a chunk longer than the count asked for is
// delivered over several reads. With none left, a read delivers nothing.
extern std::deque<std::string> received;
// Scripts: "CreateFileA" (the handle, as a number), "GetCommState", "SetCommTimeouts",
// "PurgeComm", "ReadFile", "WriteFile" (results), "WriteFile.count" (bytes taken; default
// all of them for a port handle, 0 for another).

// Puts the port back to its defaults: settings 19200 8N1, no bytes to receive.
void reset_serial();

}  // namespace fake

#endif
