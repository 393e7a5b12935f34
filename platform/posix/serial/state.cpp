// Line settings between the device's termios and the platform's DCB.
#include <termios.h>

#include <cerrno>

#include "serial/line_speed.h"
#include "serial/port.h"
#include "system/handles.h"

using namespace platform;
using namespace platform::serial;
using namespace platform::system;

namespace {

BYTE byte_size_of(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

BYTE parity_of(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) {
        return NOPARITY;
    }
#ifdef CMSPAR
    // CMSPAR changes what PARODD means, so it is tested first: with both set the parity is mark,
    // with PARODD clear it is space.
    if ((cflag & CMSPAR) != 0) {
        return (cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    }
#endif
    return (cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
}

BYTE stop_bits_of(tcflag_t cflag) {
    if ((cflag & CSTOPB) == 0) {
        return ONESTOPBIT;
    }
    // A UART sends one and a half stop bits for five-bit bytes when asked for two.
    return (cflag & CSIZE) == CS5 ? ONE5STOPBITS : TWOSTOPBITS;
}

#ifndef CRTSCTS
// Zero where the system lacks the flag: GetCommState then reports no hardware flow control, and
// SetCommState leaves that setting alone.
#define CRTSCTS 0
#endif

}  // namespace

extern "C" BOOL WINAPI GetCommState(HANDLE h, LPDCB dcb) {
    serial_port* p = port_with(h, dcb);
    if (p == nullptr) {
        return FALSE;
    }
    struct termios t;
    unsigned long baud = 0;
    // Both reads come before the DCB is filled, so a failed read does not leave it half written.
    if (tcgetattr(p->fd, &t) != 0 || !get_line_speed(p->fd, &baud)) {
        return fail_with_errno(errno);
    }
    // Resetting the DCB would wipe the caller's length too, so it is saved and put back; fields
    // not set below stay zero.
    DWORD length = dcb->DCBlength;
    *dcb = DCB{};
    dcb->DCBlength = length;
    dcb->BaudRate = static_cast<DWORD>(baud);
    dcb->fBinary = 1;
    dcb->fParity = (t.c_iflag & INPCK) != 0 ? 1 : 0;
    bool hardware_flow = CRTSCTS != 0 && (t.c_cflag & CRTSCTS) != 0;
    dcb->fOutxCtsFlow = hardware_flow ? 1 : 0;
    // One termios flag covers both directions, so CTS and RTS handshaking are reported together.
    dcb->fRtsControl = hardware_flow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fOutX = (t.c_iflag & IXON) != 0 ? 1 : 0;
    dcb->fInX = (t.c_iflag & IXOFF) != 0 ? 1 : 0;
    dcb->ByteSize = byte_size_of(t.c_cflag);
    dcb->Parity = parity_of(t.c_cflag);
    dcb->StopBits = stop_bits_of(t.c_cflag);
    dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return TRUE;
}

extern "C" BOOL WINAPI SetCommState(HANDLE h, LPDCB dcb) {
    serial_port* p = port_with(h, dcb);
    if (p == nullptr) {
        return FALSE;
    }
    // The size check also keeps the index into sizes within 0 to 3.
    if (dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        dcb->StopBits > TWOSTOPBITS) {
        return fail_with(ERROR_INVALID_PARAMETER);
    }
#ifndef CMSPAR
    // Without CMSPAR these two would fall to the switch's default and silently run with no parity.
    if (dcb->Parity == MARKPARITY || dcb->Parity == SPACEPARITY) {
        return fail_with(ERROR_INVALID_PARAMETER);
    }
#endif
    // Starting from the device's current settings keeps whatever a DCB does not describe.
    struct termios t;
    if (tcgetattr(p->fd, &t) != 0) {
        return fail_with_errno(errno);
    }
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // CSIZE is a field of several bits, so the old size must go before the new one is ORed in;
    // ByteSize 7 then picks sizes[2], CS7.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    t.c_cflag |= sizes[dcb->ByteSize - 5];
    switch (dcb->Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
#ifdef CMSPAR
        case MARKPARITY:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
#endif
        default:
            break;
    }
    // ONE5STOPBITS and TWOSTOPBITS share one flag, so the byte size decides which is read back: 5
    // bits with TWOSTOPBITS returns as ONE5STOPBITS.
    if (dcb->StopBits != ONESTOPBIT) {
        t.c_cflag |= CSTOPB;
    }
    if (dcb->fParity) {
        t.c_iflag |= INPCK;
    } else {
        t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    }
    if (CRTSCTS != 0) {
        // Either request turns on both directions, so CTS flow alone reads back with
        // RTS_CONTROL_HANDSHAKE.
        if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) {
            t.c_cflag |= CRTSCTS;
        } else {
            t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        }
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    t.c_iflag |= (dcb->fOutX ? IXON : 0) | (dcb->fInX ? IXOFF : 0);
    t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    // TCSANOW does not wait for queued output, which might never drain on a line held by flow
    // control.
    if (tcsetattr(p->fd, TCSANOW, &t) != 0) {
        return fail_with_errno(errno);
    }
    // The speed goes last: t still carries the speed read earlier, and tcsetattr would put that
    // back over a new one.
    if (!set_line_speed(p->fd, dcb->BaudRate)) {
        return fail_with_errno(errno);
    }
    return TRUE;
}
