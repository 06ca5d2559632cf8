#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell/ui/ApplicationMain.h"

#include <functional>

// Widget tests share one application object per test program, created on first use and kept to
// the end (a second one cannot be made): the program's own, so that every press, key, wheel turn
// and drop a test sends reaches the windows the way the user's input does, as an action of the
// user's. Model tests that make a QCoreApplication of their own only do so while none exists.
inline QApplication *widgetTestApplication()
{
    static QApplication *application = []() -> QApplication * {
        if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
            return existing;
        if (QCoreApplication::instance())
            return nullptr;
        static int argc = 1;
        static char name[] = "karvello-tests";
        static char *argv[] = {name, nullptr};
        return new TKarvelloApplication(argc, argv); // kept for the whole run
    }();
    return application;
}

// Handles pending events (timers that are due, deferred deletes) until done() or the rounds
// are used up; no waiting.
inline bool processEventsUntil(const std::function<bool()> &done, int rounds = 200)
{
    for (int i = 0; i < rounds && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// A widget test with the application and a settings store of its own in a temporary folder.
class WidgetTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr) << "a non-GUI application object is alive";
        ASSERT_TRUE(FConfig.isValid());
        FHadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
    }

    void TearDown() override
    {
        processEventsUntil([] { return false; }, 3);
        if (FHadConfigHome)
            qputenv("XDG_CONFIG_HOME", FOldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QTemporaryDir FConfig;
    QByteArray FOldConfigHome;
    bool FHadConfigHome = false;
};
