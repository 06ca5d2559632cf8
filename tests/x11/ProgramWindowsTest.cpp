// The program's windows as the X server shows them: started as the program starts, on a display
// of the test's own.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

using ProgramWindowsTest = ProgramLifetimeTest;

// The program's main window reaches the screen: mapped and exposed by the server, not only shown
// to the toolkit.
TEST_F(ProgramWindowsTest, TheMainWindowIsExposedOnTheDisplay)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWindow *window = FForm->windowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(processEventsUntil([window] { return window->isExposed(); }, 2000));
}

} // namespace
