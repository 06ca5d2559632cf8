// A test that runs far longer than any test here does is stuck (a modal window nobody answers, a
// wait for something that never comes). The watchdog then names it, shows where every thread of
// the program stands (through gdb, where it can attach) and ends the program, so the run reports
// the stuck test instead of stopping at the runner's time limit without a word.
// KARVELLO_TEST_WATCHDOG_SECONDS sets the limit (300 by default, 0 switches the watchdog off).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class TTestWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit TTestWatchdog(int seconds) : FLimit(seconds), FThread([this] { watch(); }) {}
    ~TTestWatchdog() override
    {
        {
            const std::lock_guard lock(FMutex);
            FEnding = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void OnTestStart(const ::testing::TestInfo &info) override
    {
        const std::lock_guard lock(FMutex);
        FRunning = std::string(info.test_suite_name()) + "." + info.name();
        FStarted = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        const std::lock_guard lock(FMutex);
        FRunning.clear();
    }

private:
    void watch()
    {
        std::unique_lock lock(FMutex);
        while (!FEnding) {
            FWake.wait_for(lock, std::chrono::seconds(1));
            if (FEnding || FRunning.empty() || std::chrono::steady_clock::now() - FStarted < FLimit)
                continue;
            std::fprintf(stderr, "\n[ WATCHDOG ] %s still runs after %d s; its threads:\n", FRunning.c_str(),
                         int(FLimit.count()));
            std::fflush(stderr);
            showThreads();
            std::fprintf(stderr, "[ WATCHDOG ] %s stopped\n", FRunning.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    // gdb's view of every thread, on the error output; nothing where gdb is missing or may not
    // attach.
    static void showThreads()
    {
        const std::string pid = std::to_string(::getpid());
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt 40",
                     static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    }

    const std::chrono::seconds FLimit;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::string FRunning;
    std::chrono::steady_clock::time_point FStarted;
    bool FEnding = false;
    std::thread FThread;
};

// Installs the watchdog when the tests start: the listeners belong to GoogleTest from then on.
class TWatchdogInstaller : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *setting = std::getenv("KARVELLO_TEST_WATCHDOG_SECONDS");
        const int seconds = setting ? std::atoi(setting) : 300;
        if (seconds > 0)
            ::testing::UnitTest::GetInstance()->listeners().Append(new TTestWatchdog(seconds));
    }
};

const auto *const installer = ::testing::AddGlobalTestEnvironment(new TWatchdogInstaller); // owned by GoogleTest

} // namespace
