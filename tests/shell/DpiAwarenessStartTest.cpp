// The DPI preference at the next start: "none" keeps windows at one device pixel per pixel on a
// screen that Qt would scale; the other choices let Qt scale. Each start runs in a fresh process of
// its own, since Qt reads the choice when the application object is made.

#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "shell/ApplicationStartup.h"

namespace {

// A screen of twice the base resolution for the offscreen platform: Qt's own scaling makes that a
// device pixel ratio of 2, as it does on X11 from the desktop's font resolution.
const char *const doubleDensityScreen =
    R"({"screens": [{"name": "dense", "x": 0, "y": 0, "width": 1600, "height": 1200,
                     "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}]})";

// Stores the preference as the preferences dialog does, runs the start-up step that comes before
// the application object, makes the application on the dense screen and ends the process with ten
// times the device pixel ratio that the application got.
[[noreturn]] void startWith(TDpiAwareness stored, const QString &screenFile)
{
    int32_t ratioTimesTen = 0;
    {
        TProgramTestHome home;
        {
            TRegIniFile store(getRegistryBaseKey());
            store.WriteInteger(QStringLiteral("Preferences"), QStringLiteral("dpiAwareness"), int32_t(stored));
        }
        for (const char *name : {"QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
            qunsetenv(name);
        applyDpiAwareness();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).toLocal8Bit());
        int argc = 1;
        char name[] = "karvello-dpi";
        char *argv[] = {name, nullptr};
        {
            QGuiApplication application(argc, argv);
            ratioTimesTen = int32_t(std::lround(application.devicePixelRatio() * 10));
        }
    }
    std::_Exit(ratioTimesTen);
}

TEST(DpiAwarenessStartTest, NoneSwitchesQtScalingOffAtTheNextStartAndTheOthersKeepIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString screenFile = folder.filePath(QStringLiteral("screen.json"));
    {
        QFile file(screenFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(doubleDensityScreen);
    }
    EXPECT_EXIT(startWith(dpiNone, screenFile), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(startWith(dpiPerMonitor, screenFile), ::testing::ExitedWithCode(20), "");
    EXPECT_EXIT(startWith(dpiGdiScaling, screenFile), ::testing::ExitedWithCode(20), "");
}

} // namespace
