// The serial-port terminal: opens the port the user names, keeps a copy of its line
// settings, sends a test message once a second, and chats with the terminal at the far end.
#ifndef PORTCHAT_H
#define PORTCHAT_H

#include "win32.h"

// The longest text of one chat message: the line read from the console with a limit of 40.
#define CHAT_TEXT_LIMIT 39
// The most bytes one read of the chat asks for; an empty read then waits 5 * 40 + 10 ms.
#define CHAT_READ_SIZE 40
// How many bytes of an unfinished message wait for its NUL. A peer of ours sends at most 39;
// a text that reaches this length without a NUL is shown at once, as it stands, and what
// follows starts a new message.
#define MESSAGE_LIMIT 255

// Bytes of a message that has begun to arrive but whose NUL has not come yet.
struct pending_message {
    char text[MESSAGE_LIMIT + 1];
    DWORD length;
    // The text shown last was shown before its NUL came (it reached the limit, or the line
    // went quiet): a NUL that comes next is that text's end, not an empty message.
    int shown_early;
};

// The size of the name a port is opened by: "\\.\" and a port name of up to 7 characters.
#define PORT_DEVICE_NAME_SIZE 12

// The name the port called `port_name` is opened by: for COMn, its device-namespace name
// "\\.\COMn", the only form in which Windows opens COM10 and above (and one that serves every
// number); any other name as it is.
void port_device_name(const char* port_name, char device[PORT_DEVICE_NAME_SIZE]);
// Prints the four shown settings, then sets them to 9600, parity off, 8 and code 1. The port
// is not touched: the record is the terminal's own copy.
DCB show_and_reset_settings(HANDLE port, DCB settings);
// Asks for the four settings; an answer that is not a number leaves its field unchanged.
DCB edit_settings(HANDLE port, DCB settings);
// Sends "A\n" and its NUL once a second until a key is hit; the key stays unread.
void send_test_char(HANDLE port);
// "COM2" for a port name whose fourth character is 1, "COM1" for any other.
const char* peer_label(const char* port_name);
// Takes the bytes of one read: every message they complete is shown once, in order, with the
// peer's label; the bytes of an unfinished message wait in `pending` for the rest.
void receive_bytes(HANDLE console, const char* peer, struct pending_message* pending,
                   const char* bytes, DWORD count);
// After a read that brought nothing: text still waiting for its NUL is shown as a message,
// for peers that send lines without NULs (instruments, modems, other terminal programs).
void show_waiting_text(HANDLE console, const char* peer, struct pending_message* pending);
// Shows what arrives and sends each typed line, until a line beginning with x has been sent
// or the input has ended. Leaves the console attribute at 0x07.
void chat(HANDLE port, const char* port_name);
// The whole program: asks for the port, opens it, runs the menu until choice 0 (or the end
// of input) and returns the result of closing the port.
int portchat_main(void);

#endif
