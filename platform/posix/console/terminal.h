// The console's door: what the console offers the other areas of the layer, which include this
// header and no other of the console's. Declared here: its terminal, its input's view of the
// keys, its queries and its waits. Its public part, included below: what the terminal said
// about itself (terminal_report.h), the code page (codepage.h), the machine's virtual consoles
// (virtual_console.h) and input devices (event_devices.h). Program code never calls these.
#ifndef PLATFORM_POSIX_CONSOLE_TERMINAL_H
#define PLATFORM_POSIX_CONSOLE_TERMINAL_H

#include <stddef.h>

#include <string>

#include "console/codepage.h"
#include "console/event_devices.h"
#include "console/terminal_report.h"
#include "console/virtual_console.h"
#include "win32.h"

namespace platform {

// Writes bytes straight to the user's terminal (flushing stdout first), bypassing the output
// translation. For the layer's own escape sequences (title, graphics). False when standard
// output is not a terminal.
bool terminal_write(const char* bytes, size_t n);

// Sends `request` followed by a Primary Device Attributes query (CSI c) and collects the
// terminal's bytes up to its DA reply, waiting at most timeout_ms. *reply gets what came before
// the DA reply (the answer to `request`, or nothing when the terminal ignored it). User input
// that arrives meanwhile goes to the console's input queue as usual. False when there is no
// terminal or no DA reply came in time.
bool terminal_query(const std::string& request, int timeout_ms, std::string* reply);

// What the terminal says about itself, asked once: the harmless queries in one batch fenced by
// the primary device attributes query, and, only where their answers show that the terminal
// parses control strings and no multiplexer stands between, the graphics query in a second.
// Begun, the answers come in while the program goes on (and while it pauses in Sleep);
// terminal_report() waits for what is still missing, at most a few hundred milliseconds per
// batch. An empty report (answered false) where there is no terminal or it said nothing.
void terminal_report_begin();
const TerminalReport& terminal_report();
// The same, waiting only for the answers to the harmless queries (graphics_asked may be true
// with kitty_graphics not yet known).
const TerminalReport& terminal_answers();
// Whether the program runs in a terminal multiplexer's pane: its environment tells, or the
// answers that have come in so far do (this never waits for them).
bool terminal_in_multiplexer();

// Key state as the console's own input shows it. Returns true, with *down set, when the input
// can tell for this virtual-key code (the kitty keyboard protocol's press/release events are on
// and the terminal answered them); false when it cannot.
bool console_key_state(int vk, bool* down);

// The control-key state bits (SHIFT_PRESSED, LEFT_CTRL_PRESSED, LEFT_ALT_PRESSED...) of the
// newest key or mouse record decoded, and the GetTickCount() of the newest Escape key press
// decoded (0 when none): the last-resort source for GetAsyncKeyState.
DWORD console_last_control_state();
DWORD console_last_escape_tick();

// Key records from a source beside the terminal (the X server's view of the modifier keys, for
// which a terminal sends nothing). Whether the terminal sends such keys itself (the kitty
// keyboard protocol's events are on); whether its last focus report said it lost the focus;
// and the record queued as if it had come from the terminal (only while the console's input
// is a terminal; false otherwise).
bool console_reports_modifier_keys();
bool console_focus_reported_lost();
bool console_queue_key_record(const INPUT_RECORD& r);

// While `on`, the console's key records come from the machine's keyboards (on a virtual
// console, their input devices): the terminal's bytes for the same keys make none.
void console_keys_from_devices(bool on);
// Where the releases of keys the terminal sends only presses for come from beside it (the X
// server's key events): `take` gets each release the console would make up at once after a
// press, before that press is queued (records it queues then come first), and returns true
// when it gives that release itself, once the key is let go. Null: every release follows its
// press at once.
void console_releases_from(bool (*take)(const INPUT_RECORD& release));
// Runs `hook` once, as the console's input records are first read or peeked at: where key
// records come from (the terminal alone, the X server, the keyboards' devices) is then settled
// before the first record is taken, whether or not the program ever asks for key state.
void console_before_first_read(void (*hook)());
namespace console {

// Writes all of `n` bytes to `fd`, through interruptions; false when the device refuses them.
bool write_all(int fd, const char* bytes, size_t n);
// What else waits with the console: `before` runs each time the console is about to wait for
// input (what is held back for the screen goes out then) and returns how long, at most, the
// wait may last before it runs again (-1: no limit); while the console waits `fd` (unless -1)
// is watched and `ready` runs whenever it can be read. Either may queue records, which end the
// wait. A few watchers, one per area, told apart by `before` (those without one by `ready`):
// a later call with the same one replaces that watcher.
void watch_while_waiting(int (*before)(), int fd, void (*ready)());

}  // namespace console

}  // namespace platform

#endif
