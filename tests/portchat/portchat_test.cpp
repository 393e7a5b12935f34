#include "portchat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fake.h"
#include "fake_serial.h"

namespace {

using Segments = std::vector<std::pair<int, std::string>>;

// The fake keeps call arguments as long long, so handles are compared as integers;
// INVALID_HANDLE_VALUE becomes -1.
const long long kPort = reinterpret_cast<intptr_t>(fake::port_handle);
const long long kInvalid = -1;
const long long kConsoleOut = 11;  // the fake's standard output handle

// The console text as pieces in the attribute each was written in (-1 before any was set).
Segments segments() {
    Segments out;
    int attribute = -1;
    for (const fake::Call& c : fake::calls()) {
        if (c.name == "SetConsoleTextAttribute") {
            attribute = static_cast<int>(c.args[1]);
        } else if (c.name == "stdout" && !c.data.empty()) {
            // Neighbouring writes in the same attribute are joined, so the tests do not depend on
            // how many calls the program uses to print a text. Setting the same attribute again
            // does not start a new piece either.
            if (!out.empty() && out.back().first == attribute) {
                out.back().second += c.data;
            } else {
                out.emplace_back(attribute, c.data);
            }
        }
    }
    return out;
}

// The texts that were shown as received messages: the peer label, then ":" and the text.
std::vector<std::string> shown_messages(const std::string& peer = "COM2") {
    std::vector<std::string> out;
    Segments s = segments();
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        // A received message is recognised by colour: the peer label in 0x18 directly followed by
        // a piece in 0x08. The user's own label is in 0x1F, so it is not taken for one. An empty
        // message still counts, because its piece holds the colon alone and gives an empty string.
        if (s[i] == std::make_pair(0x18, peer) && s[i + 1].first == 0x08) {
            EXPECT_EQ(s[i + 1].second.substr(0, 1), ":");
            out.push_back(s[i + 1].second.substr(1));
        }
    }
    return out;
}

std::vector<std::string> written() {
    std::vector<std::string> out;
    // Besides collecting the data, this checks every write: it must go to the open port and its
    // length must equal the bytes recorded. A test with an invalid handle therefore has to count
    // the WriteFile calls itself.
    for (const fake::Call& c : fake::calls_named("WriteFile")) {
        EXPECT_EQ(c.args[0], kPort);
        EXPECT_EQ(c.args[1], static_cast<long long>(c.data.size()));
        EXPECT_EQ(c.args[2], 0) << "no overlapped structure";
        out.push_back(c.data);
    }
    return out;
}

std::string nul(const char* text) {
    // Adds the NUL that ends a message on the line, so nul("x\n") is three bytes. The argument is
    // a C string and stops at its first NUL; data with a NUL inside must be built with an explicit
    // length.
    return std::string(text) + std::string(1, '\0');
}

class Portchat : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override { fake::restore(); }
    // Kept apart from SetUp so that a test looping over a table can start each case with no
    // recorded calls, scripted answers or leftover input from the case before.
    void fresh() {
        fake::reset();
        fake::reset_serial();
    }
};

// Everything printed up to and including the first menu, byte for byte. The menu is printed in
// full once; after each later choice only the "Select : " prompt comes back. Tests skip this text
// with sizeof kStartup - 1, where the 1 is the literal's terminating NUL.
const char kStartup[] =
    "Type name of the port:\n"
    "\nPort has been succesfully opened.\n"
    "Timeouts set.\n\n"
    "--------------KVL 1.01--------------\n"
    "-------(KestrelVectorLinkage)-------\n"
    "\nSelect : \n"
    "1 - Current settings of the COM port\n"
    "2 - Send char 'A'\n"
    "3 - Start chat\n"
    "4 - Set communication port\n"
    "0 - EXIT\n";

// ---- start-up and menu loop

TEST_F(Portchat, StartUpOpensSetsTimeoutsAndShowsTheMenu) {
    fake::set_input("COM1\n0\n");
    EXPECT_EQ(portchat_main(), 1);
    EXPECT_EQ(fake::output(), kStartup);
    // Naming ReadFile, WriteFile, PurgeComm and SetCommState in the filter, though none is
    // expected, proves that start-up and exit alone move no data and leave the port's settings as
    // they were.
    EXPECT_EQ(fake::names({"CreateFileA", "GetCommState", "SetCommTimeouts", "CloseHandle",
                           "ReadFile", "WriteFile", "PurgeComm", "SetCommState"}),
              (std::vector<std::string>{"CreateFileA", "GetCommState", "SetCommTimeouts",
                                        "CloseHandle"}));
    fake::Call open = fake::calls_named("CreateFileA")[0];
    EXPECT_EQ(open.data, "\\\\.\\COM1");  // the device-namespace name, which serves any number
    // 0xC0000000 is GENERIC_READ | GENERIC_WRITE. The share mode of 0 asks for the port
    // exclusively, and the flags of 0 ask for no overlapped I/O, which fits the null overlapped
    // pointer that written() expects.
    EXPECT_EQ(open.args, (std::vector<long long>{static_cast<long long>(0xC0000000u), 0, 0,
                                                 OPEN_EXISTING, 0, 0}));
    EXPECT_EQ(fake::calls_named("GetCommState")[0].args[0], kPort);
    EXPECT_EQ(fake::calls_named("SetCommTimeouts")[0].args,
              (std::vector<long long>{kPort, 2, 5, 10, 4, 10}));
    EXPECT_EQ(fake::calls_named("CloseHandle")[0].args[0], kPort);
}

TEST_F(Portchat, FailedOpenIsReportedAndEveryStepStillRuns) {
    // A scripted value is the answer to the next call of that name. The failed handle is carried
    // through the remaining steps, so the settings, timeout and close calls below must all show
    // -1.
    fake::script("CreateFileA", kInvalid);
    fake::set_input("COM7\n0\n");
    EXPECT_EQ(portchat_main(), 0);  // closing a port that never opened fails
    std::string out = fake::output();
    EXPECT_NE(out.find("Type name of the port:\n\nError:  Port can not be opened.\n"
                       "Error: Timeouts not set!\n--------------KVL 1.01"),
              std::string::npos)
        << out;
    EXPECT_EQ(fake::calls_named("GetCommState")[0].args[0], kInvalid);
    EXPECT_EQ(fake::calls_named("SetCommTimeouts")[0].args[0], kInvalid);
    EXPECT_EQ(fake::calls_named("CloseHandle")[0].args[0], kInvalid);
}

TEST_F(Portchat, TimeoutsRefusedByAnOpenPortAreReported) {
    fake::script("SetCommTimeouts", FALSE);
    fake::set_input("COM1\n0\n");
    // The result stays 1, unlike after a failed open: the port did open, so closing it succeeds
    // even though the timeouts were refused.
    EXPECT_EQ(portchat_main(), 1);
    EXPECT_NE(fake::output().find("\nPort has been succesfully opened.\nError: Timeouts not set!\n"
                                  "--------------KVL"),
              std::string::npos);
}

TEST_F(Portchat, MenuAnswers) {
    const std::string COM1 = "\\\\.\\COM1";
    // The values are those the fake reports after a reset. They differ from the defaults the
    // program puts in the record, so this block proves that the port's own settings are shown
    // first.
    const std::string settings_block =
        "\nBaud rate:    19200\nParity:         0\nBytesize:       8\nStopBits:       0\n"
        "COM port is set to default.\n";
    // A choice is the first character of a line and the rest is dropped, so "12" runs choice 1
    // only and a leading blank is itself a wrong choice. The port name skips blanks and empty
    // lines, then keeps at most 7 characters: "COMLONGNAME1" becomes "COMLONG", and the 1 at its
    // end must not reach the menu as a choice.
    struct {
        const char* what;
        const char* input;
        std::string name;  // as handed to the open
        std::string after_menu;
    } cases[] = {
        {"0 first", "COM1\n0\n", COM1, ""},
        {"12 runs 1 only", "COM1\n12\n0\n", COM1, settings_block + "\nSelect : "},
        {"empty line", "COM1\n\n0\n", COM1, "Incorrect data\n\nSelect : "},
        {"leading blank", "COM1\n 1\n0\n", COM1, "Incorrect data\n\nSelect : "},
        {"digit out of range", "COM1\n5\n9\n0\n", COM1,
         "Incorrect data\n\nSelect : Incorrect data\n\nSelect : "},
        {"letter", "COM1\nq\n0\n", COM1, "Incorrect data\n\nSelect : "},
        {"code 128 or more", "COM1\n\xe9\n0\n", COM1, "Incorrect data\n\nSelect : "},
        {"overlong name: the rest is never a choice", "COMLONGNAME1\n0\n", "COMLONG", ""},
        {"rest of the name line discarded", "COM2 1 2 3\n0\n", "\\\\.\\COM2", ""},
        {"blanks and empty lines before the name", "\n  \n\t COM3\n0\n", "\\\\.\\COM3", ""},
        {"end of input before the first choice", "COM1\n", COM1, ""},
        {"end of input after a choice", "COM1\n5\n", COM1, "Incorrect data\n\nSelect : "},
        {"end of input in the middle of a line", "COM1\n5", COM1, "Incorrect data\n\nSelect : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fake::set_input(c.input);
        EXPECT_EQ(portchat_main(), 1);
        std::string out = fake::output();
        // This has to stop the case on failure: if the output were shorter than the start-up text,
        // the substr on the next line would throw.
        ASSERT_EQ(out.substr(0, sizeof kStartup - 1), kStartup);
        EXPECT_EQ(out.substr(sizeof kStartup - 1), c.after_menu);
        EXPECT_EQ(fake::calls_named("CreateFileA")[0].data, c.name);
        EXPECT_EQ(fake::calls_named("CloseHandle").size(), 1u);
    }
}

TEST_F(Portchat, ComNamesAreOpenedByTheirDeviceNamespaceName) {
    // The prefix is added only when the name is COM in either case followed by nothing but digits,
    // and the letters stay as typed. Names that fail this, such as "COM", "COM1a" or one that
    // already carries the prefix, are handed on unchanged.
    struct {
        const char* typed;
        const char* opened;
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM9", "\\\\.\\COM9"},
        {"COM10", "\\\\.\\COM10"},
        {"com12", "\\\\.\\com12"},
        {"CoM3", "\\\\.\\CoM3"},
        {"COM1234", "\\\\.\\COM1234"},
        {"COM", "COM"},
        {"COM1a", "COM1a"},
        {"COMx", "COMx"},
        {"CON", "CON"},
        {"pts/3", "pts/3"},
        {"ttyUSB0", "ttyUSB0"},
        {"\\\\.\\COM", "\\\\.\\COM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        // Choice 3 opens the chat so that its label gets printed, x leaves it, and 0 leaves the
        // menu. Without entering the chat the typed name would not be in the output to look for.
        fake::set_input(std::string(c.typed) + "\n3\nx\n0\n");
        portchat_main();
        ASSERT_EQ(fake::calls_named("CreateFileA").size(), 1u);
        EXPECT_EQ(fake::calls_named("CreateFileA")[0].data, c.opened);
        // The typed name stays the chat's own label.
        Segments s = segments();
        EXPECT_NE(std::find(s.begin(), s.end(), std::make_pair(0x1F, std::string(c.typed))),
                  s.end());
    }
}

TEST_F(Portchat, EndOfInputBeforeANameOpensNothingAndEnds) {
    fake::script("CreateFileA", kInvalid);
    fake::set_input("");
    EXPECT_EQ(portchat_main(), 0);
    EXPECT_EQ(fake::calls_named("CreateFileA")[0].data, "");
    // The failed settings read leaves the record zeroed: choice 1 is never reached here,
    // but the name handed on is defined and empty.
}

TEST_F(Portchat, FailedSettingsReadShowsZeros) {
    // The zeros tell a failed read apart from a good one, which would show 19200 and 8 from the
    // fake here.
    fake::script("GetCommState", FALSE);
    fake::set_input("COM1\n1\n0\n");
    EXPECT_EQ(portchat_main(), 1);
    EXPECT_NE(fake::output().find("\nBaud rate:    0\nParity:         0\nBytesize:       0\n"
                                  "StopBits:       0\n"),
              std::string::npos);
}

TEST_F(Portchat, ChoicesAreHandedThePortAndTheName) {
    // A piped session runs to its end by itself: chat, a line, x, then 0.
    fake::set_input("pts/3\n3\nhello\nx\n0\n");
    EXPECT_EQ(portchat_main(), 1);
    // The x that ends the chat is sent to the other side like any other line. The following 0 goes
    // to the menu and not to the port.
    EXPECT_EQ(written(), (std::vector<std::string>{nul("hello\n"), nul("x\n")}));
    EXPECT_EQ(fake::calls_named("PurgeComm")[0].args[0], kPort);
}

TEST_F(Portchat, ShowThenShowAgainThenEditThenShow) {
    // The fake hands this record to the program when it reads the port's settings, so it has to be
    // filled in before portchat_main runs.
    fake::comm_state.BaudRate = 115200;
    fake::comm_state.fParity = 1;
    fake::comm_state.ByteSize = 7;
    fake::comm_state.StopBits = TWOSTOPBITS;
    fake::set_input("COM1\n1\n1\n4\n300\n1\n7\n2\n1\n0\n");
    EXPECT_EQ(portchat_main(), 1);
    std::string out = fake::output().substr(sizeof kStartup - 1);
    // The first show prints the port's values and then resets the record, so the second prints
    // 9600, 0, 8, 1, and the third prints the edited values. After the last answer, 2, its line
    // end is still unread; no "Incorrect data" follows the edit, so the menu must discard it
    // before taking the next choice.
    EXPECT_EQ(out,
              "\nBaud rate:    115200\nParity:         1\nBytesize:       7\nStopBits:       2\n"
              "COM port is set to default.\n\nSelect : "
              "\nBaud rate:    9600\nParity:         0\nBytesize:       8\nStopBits:       1\n"
              "COM port is set to default.\n\nSelect : "
              "Set Baud rate : Set Parity : Set Bytesize : Set Stopbits : \nSelect : "
              "\nBaud rate:    300\nParity:         1\nBytesize:       7\nStopBits:       2\n"
              "COM port is set to default.\n\nSelect : ");
}

// ---- the settings record

DCB sample_record() {
    DCB d;
    // Clears the bits and padding that no assignment below touches, because expect_rest_unchanged
    // compares whole records with memcmp.
    std::memset(&d, 0, sizeof d);
    d.DCBlength = sizeof(DCB);
    d.BaudRate = 4800;
    d.fBinary = 1;
    d.fParity = 1;
    d.fOutxCtsFlow = 1;
    d.fDtrControl = DTR_CONTROL_HANDSHAKE;
    d.fRtsControl = RTS_CONTROL_TOGGLE;
    d.fOutX = 1;
    d.fAbortOnError = 1;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = 6;
    // Parity is a different field from fParity. Only fParity is shown, reset and edited, so
    // MARKPARITY must come through untouched.
    d.Parity = MARKPARITY;
    // ONE5STOPBITS has the value 1, which is the number the tests expect to see printed for this
    // record.
    d.StopBits = ONE5STOPBITS;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.ErrorChar = '?';
    d.EofChar = 0x1A;
    d.EvtChar = '\r';
    return d;
}

// Everything but the four edited values must pass through unchanged.
void expect_rest_unchanged(DCB got, DCB before) {
    // The record is a copy, so the four edited fields can be overwritten with their old values
    // here without changing the caller's. Any difference left for memcmp is then in a field that
    // should have been left alone.
    got.BaudRate = before.BaudRate;
    got.fParity = before.fParity;
    got.ByteSize = before.ByteSize;
    got.StopBits = before.StopBits;
    EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);
}

TEST_F(Portchat, ShowAndResetPrintsRawFieldsAndResetsOnlyTheFour) {
    DCB before = sample_record();
    before.BaudRate = 0xFFFFFFFFu;  // shown as the signed decimal
    DCB after = show_and_reset_settings(INVALID_HANDLE_VALUE, before);
    EXPECT_EQ(fake::output(),
              "\nBaud rate:    -1\nParity:         1\nBytesize:       6\nStopBits:       1\n"
              "COM port is set to default.\n");
    // A byte size past 127 is shown as the number from 0 to 255 that the field holds.
    fresh();
    DCB large = before;
    large.ByteSize = 200;
    show_and_reset_settings(INVALID_HANDLE_VALUE, large);
    EXPECT_NE(fake::output().find("\nBytesize:       200\n"), std::string::npos) << fake::output();
    EXPECT_EQ(after.BaudRate, 9600u);
    EXPECT_EQ(after.fParity, 0u);
    EXPECT_EQ(after.ByteSize, 8);
    EXPECT_EQ(after.StopBits, 1);
    expect_rest_unchanged(after, before);
    // Nothing reaches the port.
    EXPECT_TRUE(fake::names({"SetCommState", "WriteFile", "GetCommState"}).empty());
}

TEST_F(Portchat, EditTakesTheAnswers) {
    const DCB before = sample_record();  // 4800, parity on, 6, code 1
    struct {
        const char* input;
        long long baud;
        unsigned parity;
        int size;
        int stop;
        const char* left_unread;
    } cases[] = {
        {"300\n1\n7\n2\n", 300, 1, 7, 2, "\n"},
        {"300 1 7 2\n", 300, 1, 7, 2, "\n"},  // one line answers all four
        {"9600\n2\n8\n0\n", 9600, 0, 8, 0, "\n"},
        {"9600\n3\n8\n0\n", 9600, 1, 8, 0, "\n"},
        {"9600\n-1\n8\n0\n", 9600, 1, 8, 0, "\n"},
        {"1200\n0\n264\n257\n", 1200, 0, 8, 1, "\n"},  // only the low 8 bits count
        {"1200\n0\n128\n0\n", 1200, 0, 128, 0, "\n"},  // sizes of 128 and up stay unsigned
        {"1200\n0\n200\n0\n", 1200, 0, 200, 0, "\n"},
        {"1200\n0\n511\n0\n", 1200, 0, 255, 0, "\n"},
        {"-1\n0\n8\n1\n", 0xFFFFFFFFll, 0, 8, 1, "\n"},
        {"x\n", 4800, 1, 6, 1, "x\n"},                // not a number: every field stays
        {"19200\nnone\n", 19200, 1, 6, 1, "none\n"},  // the rest stays too
        {"", 4800, 1, 6, 1, ""},                      // end of input
        {"57600\n0\n", 57600, 0, 6, 1, ""},           // end of input after two answers
        {"  +38400\n\n\n 1 7\n1x\n", 38400, 1, 7, 1, "x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        fresh();
        fake::set_input(c.input);
        DCB after = edit_settings(INVALID_HANDLE_VALUE, before);
        EXPECT_EQ(fake::output(), "Set Baud rate : Set Parity : Set Bytesize : Set Stopbits : ");
        EXPECT_EQ(after.BaudRate, static_cast<DWORD>(c.baud));
        EXPECT_EQ(after.fParity, c.parity);
        EXPECT_EQ(after.ByteSize, c.size);
        EXPECT_EQ(after.StopBits, c.stop);
        expect_rest_unchanged(after, before);
        std::string rest;
        for (int ch; (ch = getchar()) != EOF;) {
            rest += static_cast<char>(ch);
        }
        EXPECT_EQ(rest, c.left_unread);
        EXPECT_TRUE(fake::names({"SetCommState", "WriteFile", "GetCommState"}).empty());
    }
}

// ---- the test transmitter

TEST_F(Portchat, TestTransmitterSendsOncePerSecondUntilAKey) {
    // Each round asks for a key, writes, then sleeps, and an unscripted key_hit answers that a key
    // is there, which ends the loop. A send counts as good only if all 3 bytes were taken, so 2 is
    // reported as an error just like 0, and neither stops the sending.
    struct {
        const char* what;
        std::vector<long long> keys;   // key_hit answers; then a key
        std::vector<long long> taken;  // bytes each write takes
        std::string output;
    } cases[] = {
        {"key already waiting", {}, {}, ""},
        {"two sends", {0, 0}, {3, 3}, "\n'A' succesfully sent\n'A' succesfully sent"},
        {"short write", {0, 0, 0}, {3, 2, 0}, "\n'A' succesfully sent\nError\n\nError\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        for (long long k : c.keys) {
            fake::script("key_hit", k);
        }
        for (long long n : c.taken) {
            fake::script("WriteFile.count", n);
        }
        send_test_char(fake::port_handle);
        EXPECT_EQ(fake::output(), c.output);
        std::vector<std::string> expected_names;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            expected_names.insert(expected_names.end(), {"key_hit", "WriteFile", "Sleep"});
        }
        expected_names.push_back("key_hit");
        EXPECT_EQ(fake::names({"key_hit", "WriteFile", "Sleep", "ReadFile"}), expected_names);
        // The length of 3 is given because the NUL is part of what is sent; built from the plain
        // literal, the string would end after the line end.
        EXPECT_EQ(written(), std::vector<std::string>(c.keys.size(), std::string("A\n\0", 3)));
        for (const fake::Call& s : fake::calls_named("Sleep")) {
            EXPECT_EQ(s.args[0], 1000);
        }
        // The key is looked at, never taken.
        EXPECT_TRUE(fake::calls_named("stdin_read").empty());
    }
}

TEST_F(Portchat, TestTransmitterOnAPortThatNeverOpened) {
    fake::script("key_hit", 0);
    send_test_char(INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake::output(), "\nError\n");
}

// ---- the chat

TEST(PeerLabel, FourthCharacterOneMeansCom2) {
    // Only the character at index 3 decides: "COM11" and "tty1" have a 1 there and give COM2,
    // while "pts/1" has a slash there and gives COM1.
    struct {
        const char* name;
        const char* peer;
    } cases[] = {{"COM1", "COM2"}, {"COM11", "COM2"}, {"COM2", "COM1"}, {"COM3", "COM1"},
                 {"tty1", "COM2"}, {"pts/1", "COM1"}, {"CO", "COM1"},   {"", "COM1"}};
    for (const auto& c : cases) {
        char name[8] = {0};
        // Copying at most 7 characters into the zeroed 8 keeps the name terminated, and for names
        // shorter than 4 characters index 3 reads as NUL.
        std::strncpy(name, c.name, 7);
        EXPECT_STREQ(peer_label(name), c.peer) << c.name;
    }
}

struct ReceiveCase {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> shown;
    std::string waiting;  // the unfinished message left over
};

std::vector<ReceiveCase> receive_cases() {
    // 255 characters is the longest text shown in one piece. With 258 bytes and no NUL, the first
    // 255 are shown at once and "abc" waits for its own end.
    const std::string z255(255, 'z');
    return {
        {"one message", {nul("hi\n")}, {"hi\n"}, ""},
        {"two in one read", {nul("a\n") + nul("b\n")}, {"a\n", "b\n"}, ""},
        {"split over reads", {"hel", "lo", nul("\n")}, {"hello\n"}, ""},
        {"lone NUL", {std::string(1, '\0')}, {""}, ""},
        {"bytes without a NUL wait", {"no end"}, {}, "no end"},
        {"message and the start of the next",
         {nul("one\n") + "tw", nul("o\n")},
         {"one\n", "two\n"},
         ""},
        {"nothing delivered", {"", ""}, {}, ""},
        {"39 characters without a line end",
         {nul(std::string(39, 'q').c_str())},
         {std::string(39, 'q')},
         ""},
        {"longest text shown whole",
         {z255.substr(0, 40), z255.substr(40), std::string(1, '\0')},
         {z255},
         ""},
        {"past the limit shown as it stands", {z255 + "abc"}, {z255}, "abc"},
        // A text that reaches the limit is shown at once, without waiting for another byte;
        // a NUL that comes right after it is that text's end, not an empty message.
        {"shown as soon as the limit is reached", {z255}, {z255}, ""},
        {"shown at the limit over several reads",
         {z255.substr(0, 40), z255.substr(40, 200), z255.substr(240)},
         {z255},
         ""},
        {"a NUL right after the limit ends that text", {z255, std::string(1, '\0')}, {z255}, ""},
        {"a second NUL is an empty message", {z255 + std::string(2, '\0')}, {z255, ""}, ""},
        {"a byte after the limit starts the next text", {z255 + nul("a")}, {z255, "a"}, ""},
        {"twice the limit", {z255 + z255}, {z255, z255}, ""},
        {"bytes of any value", {nul("\x01\x7f\xff\x1b[2J")}, {"\x01\x7f\xff\x1b[2J"}, ""},
    };
}

TEST_F(Portchat, ReceiverShowsEveryCompleteMessageOnceInOrder) {
    for (const ReceiveCase& c : receive_cases()) {
        SCOPED_TRACE(c.what);
        fresh();
        pending_message pending;
        // An all-zero record is the empty state a receiver starts from. It has to outlive the
        // single call, since a message may be spread over several: "hel", "lo" and a NUL line end
        // become one message only through pending.
        std::memset(&pending, 0, sizeof pending);
        HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
        for (const std::string& r : c.reads) {
            // The size is passed explicitly because the data may hold several NULs, each of them
            // ending a message.
            receive_bytes(console, "COM2", &pending, r.data(), static_cast<DWORD>(r.size()));
        }
        EXPECT_EQ(shown_messages(), c.shown);
        EXPECT_EQ(std::string(pending.text, pending.length), c.waiting);
        EXPECT_LE(pending.length, static_cast<DWORD>(MESSAGE_LIMIT));
    }
}

TEST_F(Portchat, ChatReceivesThroughReadsOfAtMost40Bytes) {
    for (const ReceiveCase& c : receive_cases()) {
        SCOPED_TRACE(c.what);
        fresh();
        size_t reads = 0;
        for (const std::string& r : c.reads) {
            fake::received.push_back(r);
            // The number of 40-byte reads needed for this piece, rounded up: 255 bytes take (255 +
            // 39) / 40 = 7. An empty piece still costs one read.
            reads += (r.size() + 39) / 40 + (r.empty() ? 1 : 0);
        }
        for (size_t i = 0; i < reads; ++i) {
            // One "no key" answer allows one read. After the last of them a key is reported and
            // the chat goes on to typing, where x ends it, so too low a count would leave bytes
            // unread.
            fake::script("key_hit", 0);
        }
        fake::set_input("x\n");
        chat(fake::port_handle, "COM1");
        EXPECT_EQ(shown_messages(), c.shown);
        std::vector<fake::Call> read_calls = fake::calls_named("ReadFile");
        EXPECT_EQ(read_calls.size(), reads);
        for (const fake::Call& r : read_calls) {
            EXPECT_EQ(r.args[0], kPort);
            EXPECT_EQ(r.args[1], 40);  // what the chat buffer holds, no more
            EXPECT_EQ(r.args[2], 0);
        }
    }
}

// Runs the chat over `reads` (an empty one is a read that brought nothing: the line was quiet
// for all of it), then x; returns the texts shown with the peer's label.
std::vector<std::string> chat_over(const std::vector<std::string>& reads) {
    for (const std::string& r : reads) {
        fake::received.push_back(r);
        // Pairs each piece with one round of the chat. A piece must fit in a single 40-byte read,
        // or the count of ReadFile calls checked below would no longer match.
        fake::script("key_hit", 0);
    }
    fake::set_input("x\n");
    chat(fake::port_handle, "COM1");
    EXPECT_EQ(fake::calls_named("ReadFile").size(), reads.size());
    return shown_messages();
}

TEST_F(Portchat, TextWithoutANulIsShownOnceTheLineIsQuiet) {
    const std::string nul_alone(1, '\0');
    // A read that brings nothing ends the waiting text, so "te", "mp=2" and "1.0\r\n" come out as
    // one message, and line ends alone do not split a text. After "abc" is shown this way, a NUL
    // arriving next only closes it; a NUL after a later complete message is an empty message of
    // its own. Text still waiting when the chat ends is not shown.
    struct {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> shown;
    } cases[] = {
        {"a reading and a quiet read", {"temp=21.0\r\n", ""}, {"temp=21.0\r\n"}},
        {"one reading after another",
         {"temp=21.0\r\n", "", "", "temp=21.1\r\n", ""},
         {"temp=21.0\r\n", "temp=21.1\r\n"}},
        {"a line in pieces is one message", {"te", "mp=2", "1.0\r\n", ""}, {"temp=21.0\r\n"}},
        {"two lines in one read are one message", {"OK\r\nOK\r\n", ""}, {"OK\r\nOK\r\n"}},
        {"until the line is quiet it waits", {"OK\r\n"}, {}},
        {"a message with its NUL as before", {nul("hi\n"), ""}, {"hi\n"}},
        {"quiet reads alone show nothing", {"", "", ""}, {}},
        {"a NUL after the quiet read ends that text", {"abc", "", nul_alone}, {"abc"}},
        {"then a message of its own", {"abc", "", nul("de")}, {"abc", "de"}},
        {"a lone NUL later is an empty message",
         {"abc", "", nul("de"), nul_alone},
         {"abc", "de", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        EXPECT_EQ(chat_over(c.reads), c.shown);
    }
}

TEST_F(Portchat, ChatStartsWithPurgeAndEndsAtPlainAttribute) {
    fake::received.push_back("old bytes");  // what the purge would drop on a real port
    fake::script("key_hit", 0);
    fake::set_input("x\n");
    chat(fake::port_handle, "COM2");
    std::vector<std::string> order =
        fake::names({"GetStdHandle", "PurgeComm", "key_hit", "ReadFile", "WriteFile"});
    // The purge must come before the first key check and read, or bytes left from before the chat
    // could be shown as messages. The second key_hit finds a key, which leads to typing and the
    // write.
    EXPECT_EQ(order, (std::vector<std::string>{"GetStdHandle", "PurgeComm", "key_hit", "ReadFile",
                                               "key_hit", "WriteFile"}));
    EXPECT_EQ(fake::calls_named("GetStdHandle")[0].args[0],
              static_cast<long long>(STD_OUTPUT_HANDLE));
    // 0x0C is PURGE_TXCLEAR | PURGE_RXCLEAR: both the output and the input buffer are emptied.
    EXPECT_EQ(fake::calls_named("PurgeComm")[0].args, (std::vector<long long>{kPort, 0x0C}));
    Segments s = segments();
    // The bytes read are not shown, as neither a NUL nor a quiet read followed them. The typed x
    // is missing too, because the program does not print it itself.
    EXPECT_EQ(s, (Segments{{0x1F, "COM2"}, {0x0F, ":"}}));
    std::vector<fake::Call> attrs = fake::calls_named("SetConsoleTextAttribute");
    ASSERT_FALSE(attrs.empty());
    EXPECT_EQ(attrs.back().args, (std::vector<long long>{kConsoleOut, 0x07}));
}

TEST_F(Portchat, TypedLines) {
    const std::string long_line(45, 'L');
    // A line is sent as its text plus a NUL in at most 40 bytes, leaving room for 39 typed
    // characters. So 38 characters keep their line end, while 39 lose it, and that dropped line
    // end must not turn into an empty message. Of 45 characters the last 6 are discarded. No
    // key_hit is scripted, so a key is reported each time and the chat goes from line to line
    // without reading the port.
    struct {
        const char* what;
        std::string input;
        std::vector<std::string> sent;
    } cases[] = {
        {"x ends the chat after it is sent", "x\n", {nul("x\n")}},
        {"x with more text", "xyz\nmore\n", {nul("xyz\n")}},
        {"X and blank-x do not end it", "X\n x\nx\n", {nul("X\n"), nul(" x\n"), nul("x\n")}},
        {"empty line sends line end and NUL", "\nx\n", {nul("\n"), nul("x\n")}},
        {"39 characters fit without the line end",
         std::string(39, 'a') + "\nx\n",
         {nul(std::string(39, 'a').c_str()), nul("x\n")}},
        {"the rest of a long line is never sent",
         long_line + "\nx\n",
         {nul(std::string(39, 'L').c_str()), nul("x\n")}},
        {"38 characters and the line end",
         std::string(38, 'b') + "\nx\n",
         {nul((std::string(38, 'b') + "\n").c_str()), nul("x\n")}},
        {"end of input sends nothing", "", {}},
        {"end of input after lines", "one\ntwo\n", {nul("one\n"), nul("two\n")}},
        {"a last line without its end", "one\nlast", {nul("one\n"), nul("last")}},
        {"a typed NUL ends the text", std::string("ab\0cd\nx\n", 8), {nul("ab"), nul("x\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fake::set_input(c.input);
        chat(fake::port_handle, "COM1");
        EXPECT_EQ(written(), c.sent);
        for (const std::string& w : written()) {
            EXPECT_LE(w.size(), 40u);
        }
        // Each typing phase: own label, discard, colon, then the line.
        std::vector<std::string> order = fake::names(
            {"discard_pending_input", "stdin_read", "WriteFile", "SetConsoleTextAttribute"});
        // Guards the iterators on the next lines, which would run past the end of a shorter list.
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
                  (std::vector<std::string>{"SetConsoleTextAttribute", "discard_pending_input",
                                            "SetConsoleTextAttribute", "stdin_read"}));
        std::vector<fake::Call> attrs = fake::calls_named("SetConsoleTextAttribute");
        EXPECT_EQ(attrs.back().args[1], 0x07);
        Segments s = segments();
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s[0], std::make_pair(0x1F, std::string("COM1")));
        EXPECT_EQ(s[1], std::make_pair(0x0F, std::string(":")));
    }
}

TEST_F(Portchat, MessagesArrivingWhileTypingAreAllShownAfterwards) {
    // While the user types nothing is read; three messages then arrive in one read.
    fake::set_input("first\nx\n");
    // The answers set the order of events: a key, so "first" is typed and sent, then two reads,
    // then the unscripted answer of a key, which lets x end the chat.
    fake::script("key_hit", 1);  // the user starts typing at once
    fake::script("key_hit", 0);
    fake::script("key_hit", 0);
    // The three messages are 4, 4 and 3 bytes, 11 in all, so they fit in one 40-byte read. "m3"
    // has its NUL straight after it, so the line end in the next read is a separate message.
    fake::received.push_back(nul("m1\n") + nul("m2\n") + nul("m3"));
    fake::received.push_back(nul("\n"));
    chat(fake::port_handle, "COM2");
    EXPECT_EQ(shown_messages("COM1"), (std::vector<std::string>{"m1\n", "m2\n", "m3", "\n"}));
    EXPECT_EQ(written(), (std::vector<std::string>{nul("first\n"), nul("x\n")}));
}

// Two rounds of reading from the invalid handle bring nothing to show, then both lines are still
// handed to WriteFile. Failed reads and writes do not end the chat; x does, and the plain
// attribute is restored as usual.
TEST_F(Portchat, ChatOnAPortThatNeverOpenedStillEndsOnX) {
    fake::script("key_hit", 0);
    fake::script("key_hit", 0);
    fake::set_input("hello\nx\n");
    chat(INVALID_HANDLE_VALUE, "COM1");
    EXPECT_TRUE(shown_messages().empty());
    EXPECT_EQ(fake::calls_named("WriteFile").size(), 2u);
    EXPECT_EQ(fake::calls_named("SetConsoleTextAttribute").back().args[1], 0x07);
}

}  // namespace
