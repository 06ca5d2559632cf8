// The very first start of the program, from an empty home, with the splash window standing over
// it: once the splash has gone the program runs its start-up stages and can be closed.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QEventLoop>

#include <utility>
#include <vector>

#include "shell/ui/DlgStartupTips.h"

namespace {

class FirstStartTest : public ProgramLifetimeTest {
protected:
    // The splash stands over the start; its waves let events run between their steps, as its
    // own wait does.
    void beforeMainWindow() override
    {
        TDlgIntro::setStepWaitHook([](int32_t) { QCoreApplication::processEvents(); });
        showSplashWindow();
        ASSERT_TRUE(splashWindowExists);
    }

    // Making the main window takes longer than the splash's and the idle work's timers wait (it
    // always does under the sanitizers): they are due when the window shows. After the showing
    // the program goes straight into its main loop, as it does when started, so nothing is
    // handled outside a running loop.
    void showMainWindow() override
    {
        std::vector<std::pair<QPointer<QTimer>, int>> timers;
        for (QWidget *window : QApplication::topLevelWidgets())
            for (QTimer *timer : window->findChildren<QTimer *>())
                if (timer->isActive()) {
                    timers.emplace_back(timer, timer->interval());
                    timer->start(0);
                }
        FForm->show();
        for (const auto &[timer, interval] : timers)
            if (timer && timer->isActive())
                timer->start(interval);
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        TDlgIntro::setStepWaitHook({});
    }

    // Runs the step inside the main loop, where the program spends its life.
    static void inMainLoop(const std::function<void()> &step)
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            step();
            loop.quit();
        });
        loop.exec();
    }

    bool seen(const char *className) const
    {
        for (const QString &window : FAnswerer.seen)
            if (window.startsWith(QString::fromLatin1(className) + QLatin1Char(' ')))
                return true;
        return false;
    }
};

TEST_F(FirstStartTest, OnceTheSplashHasGoneTheTipShowsAndExitEndsTheProgram)
{
    inMainLoop([this] {
        letTimePass(8);
        EXPECT_EQ(dlgIntro(), nullptr);
        EXPECT_FALSE(splashWindowExists) << "the splash window closed, but the program still waits for it";
        // The start-up stages ran: the tip of the day came up (and was dismissed).
        EXPECT_TRUE(seen("TDlgStartupTips")) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();

        FForm->triggerItem("miQuitApp");
        letTimePass(2);
        EXPECT_TRUE(applicationClosing) << "File > Exit did nothing";
        EXPECT_FALSE(FForm->isVisible());
    });
}

// The window manager's close (the title bar's button) is heard as well.
TEST_F(FirstStartTest, TheWindowsCloseButtonEndsTheProgram)
{
    inMainLoop([this] {
        letTimePass(8);
        EXPECT_TRUE(FForm->close());
        EXPECT_TRUE(applicationClosing);
    });
}

} // namespace
