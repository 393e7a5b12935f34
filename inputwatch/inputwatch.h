// The input monitor: shows at a fixed place of the console whether F1, Ctrl and Alt are held,
// and the position and left-button state of the last console input record, until Escape.
#ifndef INPUTWATCH_H
#define INPUTWATCH_H

// True while the key with this virtual-key code is held at the moment of the call.
bool is_key_down(int vk);
// The whole program: one pass per console input record until Escape is held at the start of
// a pass; returns the exit status 0.
//
// Before the first record is read the display shows X:0 Y:0 and the blank button line: the one
// record that every pass reuses starts out zeroed. A read that delivers no record leaves that
// record as it was, so the display repeats the values of the last record delivered.
int inputwatch_main(void);

#endif
