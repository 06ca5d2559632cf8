#pragma once

#include <csignal>
#include <sys/resource.h>

// Makes every write that grows a file past limit bytes fail, as on a full disk, while it lives.
// Works for root too, whom file permissions do not stop. Keep the scope short: test output
// redirected to a file is limited as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit reduced = saved;
        reduced.rlim_cur = limit;
        active = setrlimit(RLIMIT_FSIZE, &reduced) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return active; }

private:
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    bool active = false;
};
