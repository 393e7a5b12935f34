// A failing test shows what it expected and what it got, also while the fake holds standard
// output: a deliberately failing test, run in a child of its own, must say both values, and
// what the code under test printed stays in the fake's log.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake.h"

namespace {

// Never run by the suite itself (disabled): the child below runs it alone.
TEST(FakeOutput, DISABLED_FailsOnPurpose) {
    fake::reset();
    printf("printed by the code under test\n");
    EXPECT_EQ(std::string("expected-41"), std::string("actual-42"));
    fake::restore();
}

std::string run_self(const char* filter) {
    int out[2];
    if (pipe(out) != 0) {
        return "no pipe";
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        // Under user-mode emulation the test binary is no program of this machine: it runs
        // again through the emulator that runs it now.
        std::vector<std::string> args;
        if (const char* emulator = getenv("HWTOOLS_TEST_EMULATOR")) {
            std::istringstream words(emulator);
            for (std::string word; words >> word;) {
                args.push_back(word);
            }
        }
        char self[4096];
        ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        args.push_back(len > 0 ? std::string(self, static_cast<size_t>(len)) : "/proc/self/exe");
        args.push_back(filter);
        args.push_back("--gtest_also_run_disabled_tests");
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char buf[4096];
    ssize_t got;
    while ((got = read(out[0], buf, sizeof buf)) > 0) {
        said.append(buf, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    said += "\nexit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return said;
}

TEST(FakeOutput, AFailureShowsItsValues) {
    const std::string said = run_self("--gtest_filter=FakeOutput.DISABLED_FailsOnPurpose");
    EXPECT_NE(said.find("expected-41"), std::string::npos) << said;
    EXPECT_NE(said.find("actual-42"), std::string::npos) << said;
    EXPECT_NE(said.find("[  FAILED  ] FakeOutput.DISABLED_FailsOnPurpose"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("printed by the code under test"), std::string::npos) << said;
    EXPECT_NE(said.find("\nexit 1"), std::string::npos) << said;
}

}  // namespace
