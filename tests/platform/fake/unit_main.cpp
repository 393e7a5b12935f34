// The unit tests' main: gtest's report goes to the real standard output, also while the fake
// holds `stdout` to log what the code under test prints. Each event of gtest's own printer is
// forwarded with `stdout` put back for as long as it prints.
#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>

namespace {

// Stands in for gtest's default printer and gives it the real stdout for the length of each event,
// then puts back the stream that was there. main takes the printer out of the listener list and
// appends this wrapper around it. The overrides do nothing but pass their arguments on through
// print, so an event needs an override here to reach the printer.
class OnRealStdout : public ::testing::TestEventListener {
  public:
    OnRealStdout(::testing::TestEventListener* inner, FILE* real) : inner_(inner), real_(real) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnTestProgramStart(u); });
    }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override {
        print([&] { inner_->OnTestIterationStart(u, i); });
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnEnvironmentsSetUpStart(u); });
    }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnEnvironmentsSetUpEnd(u); });
    }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override {
        print([&] { inner_->OnTestSuiteStart(s); });
    }
    void OnTestStart(const ::testing::TestInfo& t) override {
        print([&] { inner_->OnTestStart(t); });
    }
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        print([&] { inner_->OnTestPartResult(r); });
    }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        print([&] { inner_->OnTestEnd(t); });
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override {
        print([&] { inner_->OnTestSuiteEnd(s); });
    }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnEnvironmentsTearDownStart(u); });
    }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnEnvironmentsTearDownEnd(u); });
    }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
        print([&] { inner_->OnTestIterationEnd(u, i); });
    }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override {
        print([&] { inner_->OnTestProgramEnd(u); });
    }

  private:
    template <typename F>
    void print(F f) {
        // Read anew for each event, since a test may switch stdout between two of them.
        FILE* held = stdout;
        if (held != real_) {
            // Pushes out what the tested code has printed so far before its stream is set aside.
            fflush(held);
            // Assigning to stdout works because glibc makes it a plain variable; the C standard
            // does not promise that.
            stdout = real_;
        }
        f();
        // The report leaves the buffer before the tested code runs on, so it keeps its place even
        // if the test then crashes.
        fflush(stdout);
        stdout = held;
    }

    // Owned here, because Release gave up gtest's ownership; the wrapper in turn belongs to the
    // listener list after Append.
    std::unique_ptr<::testing::TestEventListener> inner_;
    FILE* real_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    if (printer != nullptr) {
        // stdout is taken before any test has run, so no test can have put the fake's stream there
        // yet.
        listeners.Append(new OnRealStdout(printer, stdout));
    }
    return RUN_ALL_TESTS();
}
