/*
 * Runs a menu over one port handle and one local DCB, both owned by portchat_main and passed down
 * to the menu actions. The settings functions take the DCB by value and hand back a changed copy,
 * which the menu loop must store. The chat alternates between two phases: it polls the port until
 * a key is hit, then blocks for one typed line and sends it. Messages are framed by a trailing
 * NUL, and a pending_message carries an unfinished one from read to read.
 */
#include "portchat.h"

#include <stdio.h>
#include <string.h>

#include "win32.h"

// Text attributes of the chat.
#define PEER_LABEL_ATTRIBUTE 0x18
#define RECEIVED_TEXT_ATTRIBUTE 0x08
#define OWN_LABEL_ATTRIBUTE 0x1F
#define TYPED_TEXT_ATTRIBUTE 0x0F
#define PLAIN_ATTRIBUTE 0x07

// The prefix is added only when "COM", in either case, is followed by nothing but digits: "com10"
// gains it, while "COM1x" and "COM" stay as they are. The tests short-circuit at the first
// mismatch, so a shorter name is not read past its NUL. Prefix, seven characters and NUL fill
// exactly 4 + 7 + 1 = 12 bytes.
void port_device_name(const char* port_name, char device[PORT_DEVICE_NAME_SIZE]) {
    bool com = (port_name[0] == 'C' || port_name[0] == 'c') &&
               (port_name[1] == 'O' || port_name[1] == 'o') &&
               (port_name[2] == 'M' || port_name[2] == 'm') && port_name[3] != '\0';
    for (const char* d = port_name + 3; com && *d != '\0'; ++d) {
        com = *d >= '0' && *d <= '9';
    }
    snprintf(device, PORT_DEVICE_NAME_SIZE, "%s%s", com ? "\\\\.\\" : "", port_name);
}

// Printing comes before the assignments, so the user sees the values being replaced.
DCB show_and_reset_settings(HANDLE port, DCB settings) {
    (void)port;
    printf("\nBaud rate:    %d\n", static_cast<int>(settings.BaudRate));
    printf("Parity:         %d\n", static_cast<int>(settings.fParity));
    printf("Bytesize:       %d\n", static_cast<int>(settings.ByteSize));
    printf("StopBits:       %d\n", static_cast<int>(settings.StopBits));
    settings.BaudRate = 9600;
    settings.fParity = 0;
    settings.ByteSize = 8;
    settings.StopBits = 1;
    printf("COM port is set to default.\n");
    return settings;
}

DCB edit_settings(HANDLE port, DCB settings) {
    (void)port;
    int value = 0;
    // A read that yields no number (not a number, or the input has ended) changes nothing.
    printf("Set Baud rate : ");
    if (scanf("%d", &value) == 1) {
        settings.BaudRate = static_cast<DWORD>(value);
    }
    printf("Set Parity : ");
    if (scanf("%d", &value) == 1) {
        // Only the lowest bit is kept, so 2 gives 0 and 3 gives 1.
        settings.fParity = static_cast<DWORD>(value) & 1u;
    }
    printf("Set Bytesize : ");
    if (scanf("%d", &value) == 1) {
        // Keeps the low eight bits, the width of the field: 264 is stored as 8.
        settings.ByteSize = static_cast<BYTE>(value & 0xFF);
    }
    printf("Set Stopbits : ");
    if (scanf("%d", &value) == 1) {
        settings.StopBits = static_cast<BYTE>(value & 0xFF);
    }
    return settings;
}

void send_test_char(HANDLE port) {
    char transmit[4] = {'A', '\n', '\0', '\0'};
    DWORD count = 0;
    while (!key_hit()) {
        // A failed write may leave the count alone: start each one from nothing taken.
        count = 0;
        // The third byte is the NUL that receive_bytes takes as the end of a message, so a chat at
        // the far end shows each send as one message. A write that takes fewer than 3 bytes counts
        // as an error.
        WriteFile(port, transmit, 3, &count, NULL);
        if (count == 3) {
            printf("\n'A' succesfully sent");
        } else {
            printf("\nError\n");
        }
        Sleep(1000);
    }
}

// Looks at one character only, so COM1 and COM10 both give "COM2", and COM3 gives "COM1". The
// buffer must hold at least four bytes even when the name is shorter.
const char* peer_label(const char* port_name) {
    return port_name[3] == '1' ? "COM2" : "COM1";
}

static void show_message(HANDLE console, const char* peer, const char* text) {
    SetConsoleTextAttribute(console, PEER_LABEL_ATTRIBUTE);
    printf("%s", peer);
    SetConsoleTextAttribute(console, RECEIVED_TEXT_ATTRIBUTE);
    printf(":%s", text);
}

// Needs length to be at most MESSAGE_LIMIT, since the terminator goes at text[length]. Leaves
// shown_early to the caller, which knows whether a NUL ended the text.
static void show_pending(HANDLE console, const char* peer, struct pending_message* pending) {
    pending->text[pending->length] = '\0';
    show_message(console, peer, pending->text);
    pending->length = 0;
}

void receive_bytes(HANDLE console, const char* peer, struct pending_message* pending,
                   const char* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == '\0') {
            // A NUL with nothing waiting is an empty message and is shown, unless it closes text
            // already shown early. After 255 bytes shown at the limit, the first NUL prints
            // nothing and a second one prints an empty message.
            if (pending->length > 0 || !pending->shown_early) {
                show_pending(console, peer, pending);
            }
            pending->shown_early = 0;
            continue;
        }
        // This byte belongs to a new message, so the NUL that follows it must count as that
        // message's own end.
        pending->shown_early = 0;
        pending->text[pending->length++] = c;
        // Checked after every byte, so length is below 255 whenever a byte is stored and the
        // terminator still fits at text[255].
        if (pending->length == MESSAGE_LIMIT) {
            // No NUL in sight: show what waits rather than hold bytes without end.
            show_pending(console, peer, pending);
            pending->shown_early = 1;
        }
    }
}

void show_waiting_text(HANDLE console, const char* peer, struct pending_message* pending) {
    if (pending->length > 0) {
        show_pending(console, peer, pending);
        pending->shown_early = 1;
    }
}

void chat(HANDLE port, const char* port_name) {
    char line[CHAT_TEXT_LIMIT + 1];
    char received[CHAT_READ_SIZE];
    struct pending_message pending;
    DWORD count = 0;
    memset(line, 0, sizeof line);
    memset(received, 0, sizeof received);
    memset(&pending, 0, sizeof pending);
    line[0] = 'k';
    const char* peer = peer_label(port_name);
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    // Drops bytes queued in either direction before the chat began, so it starts with an empty
    // line as well as an empty pending message.
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    while (line[0] != 'x') {
        while (!key_hit()) {
            count = 0;
            ReadFile(port, received, sizeof received, &count, NULL);
            // A count larger than the buffer is treated as an empty read; otherwise receive_bytes
            // would run past the end of received.
            if (count > sizeof received) {
                count = 0;
            }
            if (count == 0) {
                // A whole read with nothing arriving: a peer that sends no NULs has finished.
                show_waiting_text(console, peer, &pending);
            }
            receive_bytes(console, peer, &pending, received, count);
        }
        SetConsoleTextAttribute(console, OWN_LABEL_ATTRIBUTE);
        printf("%s", port_name);
        discard_pending_input();
        SetConsoleTextAttribute(console, TYPED_TEXT_ATTRIBUTE);
        printf(":");
        // Stores at most 39 characters, newline included, and blocks until the line is complete.
        // The port is not read meanwhile.
        if (fgets(line, sizeof line, stdin) == NULL) {
            break;  // the input has ended: nothing more will be typed
        }
        count = 0;
        // The extra byte is the string's NUL, which ends the message for the receiver: "hi" and
        // its newline go out as 4 bytes.
        WriteFile(port, line, static_cast<DWORD>(strlen(line) + 1), &count, NULL);
    }
    SetConsoleTextAttribute(console, PLAIN_ATTRIBUTE);
}

int portchat_main(void) {
    char choice = '0';
    char port_name[8];
    DCB settings;
    COMMTIMEOUTS timeouts;
    memset(port_name, 0, sizeof port_name);
    memset(&settings, 0, sizeof settings);
    settings.DCBlength = sizeof(DCB);

    printf("Type name of the port:\n");
    // The width of 7 leaves room for the NUL in port_name[8].
    if (scanf("%7s", port_name) != 1) {
        port_name[0] = '\0';
    }
    char device[PORT_DEVICE_NAME_SIZE];
    port_device_name(port_name, device);
    HANDLE port =
        CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    BOOL settings_read = GetCommState(port, &settings);
#ifdef _WIN32
    // CreateFileA opens whatever the name names: a file in the current folder, NUL. Only a
    // character device that has a serial line's settings is a port; anything else is closed
    // again untouched, before a write could reach it, and reported as a port that failed to
    // open. (The POSIX layer opens nothing but serial lines.)
    if (port != INVALID_HANDLE_VALUE && (GetFileType(port) != FILE_TYPE_CHAR || !settings_read)) {
        CloseHandle(port);
        port = INVALID_HANDLE_VALUE;
        // Clears whatever GetCommState filled in, so choice 1 does not show values read from
        // something that is not a port.
        memset(&settings, 0, sizeof settings);
        settings.DCBlength = sizeof(DCB);
    }
#else
    (void)settings_read;
#endif
    // A failed open does not end the program: the menu still runs, with the local settings
    // available to show and edit.
    if (port == INVALID_HANDLE_VALUE) {
        printf("\nError:  Port can not be opened.\n");
    } else {
        printf("\nPort has been succesfully opened.\n");
    }
    // Times are in milliseconds. Once a byte has arrived, a gap of more than 2 ms ends the read; a
    // write of n bytes may take 4 * n + 10, so 22 for the 3-byte test message.
    timeouts.ReadIntervalTimeout = 2;
    timeouts.ReadTotalTimeoutMultiplier = 5;
    timeouts.ReadTotalTimeoutConstant = 10;
    timeouts.WriteTotalTimeoutMultiplier = 4;
    timeouts.WriteTotalTimeoutConstant = 10;
    if (SetCommTimeouts(port, &timeouts)) {
        printf("Timeouts set.\n\n");
    } else {
        printf("Error: Timeouts not set!\n");
    }
    printf("--------------KVL 1.01--------------\n");
    printf("-------(KestrelVectorLinkage)-------\n");
    printf("\nSelect : \n");
    printf("1 - Current settings of the COM port\n");
    printf("2 - Send char 'A'\n");
    printf("3 - Start chat\n");
    printf("4 - Set communication port\n");
    printf("0 - EXIT\n");

    for (;;) {
        // The %c below skips no white space, so a newline left over from an earlier answer would
        // be taken as a choice and reported as incorrect data.
        discard_pending_input();
        if (scanf("%c", &choice) != 1) {
            choice = '0';  // the input has ended: nothing more will be chosen
        }
        switch (choice) {
            case '0':
                return CloseHandle(port);
            case '1':
                settings = show_and_reset_settings(port, settings);
                break;
            case '2':
                send_test_char(port);
                break;
            case '3':
                chat(port, port_name);
                break;
            case '4':
                settings = edit_settings(port, settings);
                break;
            default:
                printf("Incorrect data\n");
                break;
        }
        printf("\nSelect : ");
    }
}
