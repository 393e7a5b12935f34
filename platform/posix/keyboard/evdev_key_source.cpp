// Key state from the Linux input devices: every readable keyboard's key bits (EVIOCGKEY), asked
// afresh at every call; a key counts as held when it is held on any of them.
#include "keyboard/key_sources.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// One virtual key and up to two input codes that stand for it; where an entry gives only one, the
// language fills the second slot with 0.
struct vk_codes {
    int vk;
    unsigned short codes[2];
};

// Searched by vk, first match wins. The generic VK_SHIFT, VK_CONTROL and VK_MENU list both sides,
// while the left and right variants list one each. Letters are spelled out because the KEY_ codes
// follow the keyboard's rows, not the alphabet, so no offset from 'A' would work.
const vk_codes code_table[] = {
    {VK_BACK, {KEY_BACKSPACE}},
    {VK_TAB, {KEY_TAB}},
    {VK_RETURN, {KEY_ENTER, KEY_KPENTER}},
    {VK_SHIFT, {KEY_LEFTSHIFT, KEY_RIGHTSHIFT}},
    {VK_CONTROL, {KEY_LEFTCTRL, KEY_RIGHTCTRL}},
    {VK_MENU, {KEY_LEFTALT, KEY_RIGHTALT}},
    {VK_PAUSE, {KEY_PAUSE}},
    {VK_CAPITAL, {KEY_CAPSLOCK}},
    {VK_ESCAPE, {KEY_ESC}},
    {VK_SPACE, {KEY_SPACE}},
    {VK_PRIOR, {KEY_PAGEUP}},
    {VK_NEXT, {KEY_PAGEDOWN}},
    {VK_END, {KEY_END}},
    {VK_HOME, {KEY_HOME}},
    {VK_LEFT, {KEY_LEFT}},
    {VK_UP, {KEY_UP}},
    {VK_RIGHT, {KEY_RIGHT}},
    {VK_DOWN, {KEY_DOWN}},
    {VK_INSERT, {KEY_INSERT}},
    {VK_DELETE, {KEY_DELETE}},
    {VK_LWIN, {KEY_LEFTMETA}},
    {VK_RWIN, {KEY_RIGHTMETA}},
    {VK_APPS, {KEY_COMPOSE}},
    {VK_MULTIPLY, {KEY_KPASTERISK}},
    {VK_ADD, {KEY_KPPLUS}},
    {VK_SUBTRACT, {KEY_KPMINUS}},
    {VK_DECIMAL, {KEY_KPDOT}},
    {VK_DIVIDE, {KEY_KPSLASH}},
    {VK_F1, {KEY_F1}},
    {VK_F1 + 1, {KEY_F2}},
    {VK_F1 + 2, {KEY_F3}},
    {VK_F1 + 3, {KEY_F4}},
    {VK_F1 + 4, {KEY_F5}},
    {VK_F1 + 5, {KEY_F6}},
    {VK_F1 + 6, {KEY_F7}},
    {VK_F1 + 7, {KEY_F8}},
    {VK_F1 + 8, {KEY_F9}},
    {VK_F1 + 9, {KEY_F10}},
    {VK_F1 + 10, {KEY_F11}},
    {VK_F1 + 11, {KEY_F12}},
    {VK_NUMLOCK, {KEY_NUMLOCK}},
    {VK_SCROLL, {KEY_SCROLLLOCK}},
    {VK_LSHIFT, {KEY_LEFTSHIFT}},
    {VK_RSHIFT, {KEY_RIGHTSHIFT}},
    {VK_LCONTROL, {KEY_LEFTCTRL}},
    {VK_RCONTROL, {KEY_RIGHTCTRL}},
    {VK_LMENU, {KEY_LEFTALT}},
    {VK_RMENU, {KEY_RIGHTALT}},
    {VK_OEM_1, {KEY_SEMICOLON}},
    {VK_OEM_PLUS, {KEY_EQUAL}},
    {VK_OEM_COMMA, {KEY_COMMA}},
    {VK_OEM_MINUS, {KEY_MINUS}},
    {VK_OEM_PERIOD, {KEY_DOT}},
    {VK_OEM_2, {KEY_SLASH}},
    {VK_OEM_3, {KEY_GRAVE}},
    {VK_OEM_4, {KEY_LEFTBRACE}},
    {VK_OEM_5, {KEY_BACKSLASH}},
    {VK_OEM_6, {KEY_RIGHTBRACE}},
    {VK_OEM_7, {KEY_APOSTROPHE}},
    {'0', {KEY_0}},
    {'1', {KEY_1}},
    {'2', {KEY_2}},
    {'3', {KEY_3}},
    {'4', {KEY_4}},
    {'5', {KEY_5}},
    {'6', {KEY_6}},
    {'7', {KEY_7}},
    {'8', {KEY_8}},
    {'9', {KEY_9}},
    {'A', {KEY_A}},
    {'B', {KEY_B}},
    {'C', {KEY_C}},
    {'D', {KEY_D}},
    {'E', {KEY_E}},
    {'F', {KEY_F}},
    {'G', {KEY_G}},
    {'H', {KEY_H}},
    {'I', {KEY_I}},
    {'J', {KEY_J}},
    {'K', {KEY_K}},
    {'L', {KEY_L}},
    {'M', {KEY_M}},
    {'N', {KEY_N}},
    {'O', {KEY_O}},
    {'P', {KEY_P}},
    {'Q', {KEY_Q}},
    {'R', {KEY_R}},
    {'S', {KEY_S}},
    {'T', {KEY_T}},
    {'U', {KEY_U}},
    {'V', {KEY_V}},
    {'W', {KEY_W}},
    {'X', {KEY_X}},
    {'Y', {KEY_Y}},
    {'Z', {KEY_Z}},
    {VK_NUMPAD0, {KEY_KP0}},
    {VK_NUMPAD0 + 1, {KEY_KP1}},
    {VK_NUMPAD0 + 2, {KEY_KP2}},
    {VK_NUMPAD0 + 3, {KEY_KP3}},
    {VK_NUMPAD0 + 4, {KEY_KP4}},
    {VK_NUMPAD0 + 5, {KEY_KP5}},
    {VK_NUMPAD0 + 6, {KEY_KP6}},
    {VK_NUMPAD0 + 7, {KEY_KP7}},
    {VK_NUMPAD0 + 8, {KEY_KP8}},
    {VK_NUMPAD0 + 9, {KEY_KP9}},
};

// Bytes for one bit per code from 0 to KEY_MAX inclusive: with KEY_MAX at 0x2FF (767), 775 / 8
// gives 96 bytes, exactly 768 bits.
constexpr size_t key_bytes = (KEY_MAX + 8) / 8;

// Lowest bit first within each byte: code 30 (KEY_A) is bit 6 of byte 3. The code must not exceed
// KEY_MAX, as there is no range check.
bool bit_set(const unsigned char* bits, unsigned code) {
    return (bits[code / 8] >> (code % 8)) & 1;
}

// Open descriptors of the accepted devices, filled by open_evdev_key_source and owned here until
// close_keyboards runs at exit.
std::vector<int> keyboards;

void close_keyboards() {
    for (int fd : keyboards) {
        close(fd);
    }
    // Emptied so that a later evdev_key_down finds no device and answers false instead of using
    // closed descriptors.
    keyboards.clear();
}

// A device is taken for a keyboard when it can report Escape and the letter A.
bool is_keyboard(int fd) {
    // Zeroed first, since the kernel may fill fewer bytes than asked for and the rest must read as
    // "no such key".
    unsigned char bits[key_bytes] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) {
        return false;
    }
    return bit_set(bits, KEY_ESC) && bit_set(bits, KEY_A);
}

bool on_virtual_console() {
    char type = 0;
    // Only whether the call succeeds matters; the keyboard type it stores is ignored.
    return ioctl(0, KDGKBTYPE, &type) == 0;
}

// Finds the table entry for vk, then reads each device's current key bits until one shows one of
// its codes set; a virtual key outside the table is reported as not held.
bool evdev_key_down(int vk) {
    const vk_codes* entry = nullptr;
    for (const vk_codes& e : code_table) {
        if (e.vk == vk) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) {
        return false;
    }
    for (int fd : keyboards) {
        unsigned char bits[key_bytes] = {};
        if (ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0) {
            // A device that no longer answers, such as one unplugged, is passed over so the
            // remaining keyboards still count.
            continue;
        }
        for (unsigned short code : entry->codes) {
            // Code 0 marks the unused second slot, not a key.
            if (code != 0 && bit_set(bits, code)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace platform {
namespace keyboard {

// Checks the console first, so no device is opened when standard input is elsewhere. A null result
// makes the chooser in async_key_state.cpp fall back to the terminal source.
key_probe open_evdev_key_source() {
    if (!on_virtual_console()) {
        return nullptr;
    }
    for (int n = 0; n < 64; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/input/event%d", n);
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Numbers can have gaps and some devices may be unreadable, so a failed open does not
            // end the scan.
            continue;
        }
        if (is_keyboard(fd)) {
            keyboards.push_back(fd);
        } else {
            close(fd);
        }
    }
    if (keyboards.empty()) {
        return nullptr;
    }
    // Registered only once there is at least one descriptor to close; rejected devices were closed
    // in the loop.
    std::atexit(close_keyboards);
    return evdev_key_down;
}

}  // namespace keyboard
}  // namespace platform
