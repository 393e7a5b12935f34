// A failing test shows what it expected and what it got, also while the fake holds standard
// output: a deliberately failing test, run in a child of its own, must say both values, and
// what the code under test printed stays in the fake's log.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
        execl("/proc/self/exe", "self", filter, "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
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
