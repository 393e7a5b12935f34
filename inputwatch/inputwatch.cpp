#include "inputwatch.h"

#include <stdio.h>

#include "win32.h"

bool is_key_down(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

int inputwatch_main(void) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    COORD home;
    home.X = 2;
    home.Y = 2;

    // One record for the whole run, so memory stays flat however many records arrive.
    INPUT_RECORD record = {};
    SHORT mouse_x = 0;
    SHORT mouse_y = 0;
    bool left_button_down = false;

    for (;;) {
        SetConsoleCursorPosition(output, home);
        printf(" S:%s", is_key_down(VK_F1) ? "ahoj" : " ");
        printf(" C:%s", is_key_down(VK_CONTROL) ? "*" : " ");
        printf(" A:%s", is_key_down(VK_MENU) ? "*" : " ");
        if (is_key_down(VK_ESCAPE)) {
            printf("Escape!!        \n");
            return 0;
        }
        printf("  X:%d Y:%d                  \n", static_cast<int>(mouse_x),
               static_cast<int>(mouse_y));
        if (left_button_down) {
            printf("lave tlacitko na mysi");
        } else {
            printf("                     ");
        }

        DWORD records_read = 0;
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        ReadConsoleInputA(input, &record, 1, &records_read);

        // The event type is deliberately not looked at: every kind is read through the
        // mouse view of the union, as the display is defined to show.
        mouse_x = record.Event.MouseEvent.dwMousePosition.X;
        mouse_y = record.Event.MouseEvent.dwMousePosition.Y;
        left_button_down = record.Event.MouseEvent.dwButtonState == FROM_LEFT_1ST_BUTTON_PRESSED;

        Sleep(1);
    }
}
