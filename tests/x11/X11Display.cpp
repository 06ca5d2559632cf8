// The tests of this program run on the X11 platform, in a virtual X server of their own: what only
// a real window system shows (a window mapped, exposed, stacked above another, given the focus)
// is seen as a user's desktop sees it. The server starts before the first test and ends after the
// last; the application object is made on first use, on this display.

#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TX11Display : public ::testing::Environment {
public:
    void SetUp() override
    {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const std::string fdText = std::to_string(pipeFds[1]);
        FServer = fork();
        ASSERT_GE(FServer, 0);
        if (FServer == 0) {
            close(pipeFds[0]);
            // The server's own chatter stays out of the test output.
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0) {
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        char c = 0;
        ssize_t got = 0;
        while ((got = read(pipeFds[0], &c, 1)) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed? scripts/setup.sh installs it)";
        const QByteArray display = QByteArray(":") + QByteArray::fromStdString(number);
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // No desktop session: the window system alone decides.
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }

    void TearDown() override
    {
        if (FServer <= 0)
            return;
        kill(FServer, SIGTERM);
        int status = 0;
        while (waitpid(FServer, &status, 0) < 0 && errno == EINTR) {
        }
        FServer = -1;
    }

private:
    pid_t FServer = -1;
};

const auto *const display = ::testing::AddGlobalTestEnvironment(new TX11Display); // owned by GoogleTest

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The X keyboard library copies atom names with strndup from length-counted buffers that have no
// terminating zero, which is sound; the checked build's strict string checks would measure them
// with strlen and stop the program as soon as the keyboard is set up. Only strndup's check is
// left out, and only in this program; the environment's options still apply to the rest.
extern "C" const char *__asan_default_options()
{
    return "intercept_strndup=0";
}
#endif
