// The standard handles of the console host, in a test process whose stdout is no terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include "win32.h"

namespace {

// Checks the three standard handles against each other, against codes that name no stream and
// through console calls on redirected streams. The last test closes the input and output handles
// and nothing here opens them again, so it stands after the tests that need them live.
TEST(StdHandles, AreDistinctAndUnknownCodesFail) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_NE(in, out);
    EXPECT_NE(out, err);
    EXPECT_NE(in, err);
    for (HANDLE h : {in, out, err}) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_NE(h, nullptr);
    }
    // The valid codes are -10, -11 and -12, so -13 is the first value past them, and 0 names no
    // stream either.
    EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-13)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out) << "the same handle every time";
}

TEST(StdHandles, ConsoleCallsOnNoConsoleFailAsTheyWouldAndWriteNothing) {
    if (isatty(STDOUT_FILENO) || isatty(STDIN_FILENO)) {
        GTEST_SKIP() << "needs stdin and stdout redirected, as ctest runs it";
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Cleared so that the code read below must come from the failing call and not from an earlier
    // one.
    SetLastError(0);
    EXPECT_FALSE(SetConsoleTextAttribute(out, 0x1F));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    COORD c = {1, 1};
    EXPECT_FALSE(SetConsoleCursorPosition(out, c));
    INPUT_RECORD r;
    // Starts at 7 so that the 0 expected below proves that the failing call wrote the count.
    DWORD n = 7;
    EXPECT_FALSE(ReadConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &r, 1, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(ReadConsoleInputA(out, &r, 1, &n)) << "an output handle is no input";
}

TEST(StdHandles, CloseHandleClosesOnceAndTheHandleIsThenUnusable) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    EXPECT_TRUE(CloseHandle(in));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(in));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD n = 1;
    EXPECT_FALSE(GetNumberOfConsoleInputEvents(in, &n));
    EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), in);
    EXPECT_TRUE(CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE))) << "each closes on its own";
}

}  // namespace
