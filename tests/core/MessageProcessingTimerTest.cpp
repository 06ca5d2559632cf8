/*
 * Exercises a stopwatch whose wait keeps the Qt event loop running, the program folder setting and
 * the launching of external programs. TimerFixture supplies the application object that queued
 * calls and timers need. ExternalProgramFixture adds a temporary folder and a script that records
 * its arguments, so a test can read back what a launched program received. A launch answers with
 * an error text, empty on success, which the tests compare with entries of the text table.
 */
#include <gtest/gtest.h>

#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

class TimerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only one application object may exist at a time. It keeps references to argc and argv,
        // so both are static and outlive it.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_core";
            static char *argv[] = {name, nullptr};
            FApplication = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    // The query outlives a test body, and one test installs a lambda that refers to a local
    // counter, so it must be removed here.
    void TearDown() override { setEscapeKeyQuery(nullptr); }

    std::unique_ptr<QCoreApplication> FApplication;
};

TEST_F(TimerFixture, StopwatchStartsStopsAndKeepsTheTime)
{
    TMessageProcessingTimer timer;
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.getMs(), 0);
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    timer.waitUntil(20, false, 5);
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    const int64_t stopped = timer.getMs();
    EXPECT_GE(stopped, 20);
    // The first argument is a reading of the stopwatch, not a duration. A stopped one could never
    // reach it.
    timer.waitUntil(static_cast<uint32_t>(stopped + 100000), false, 10); // stopped: returns at once
    EXPECT_EQ(timer.getMs(), stopped);
}

TEST_F(TimerFixture, WaitHandlesPendingEventsEvenWhenTheTargetHasPassed)
{
    TMessageProcessingTimer timer;
    timer.start();
    bool handled = false;
    // The queued connection only posts the lambda, so the flag turns true only if waitUntil
    // processes events although its target of 0 is already reached.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&handled]() { handled = true; }, Qt::QueuedConnection);
    timer.waitUntil(0, false, 100);
    EXPECT_TRUE(handled);
}

TEST_F(TimerFixture, StopFromAnEventHandlerEndsTheWait)
{
    TMessageProcessingTimer timer;
    timer.start();
    // The single shot fires inside waitUntil, which runs the events. The target is ten minutes
    // away, so a smaller reading proves that the stop ended the wait.
    QTimer::singleShot(30, QCoreApplication::instance(), [&timer]() { timer.stop(); });
    timer.waitUntil(600000, false, 10);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_GE(timer.getMs(), 30);
    EXPECT_LT(timer.getMs(), 600000);
}

TEST_F(TimerFixture, EscapeEndsTheWaitOnlyWhenAskedTo)
{
    int queries = 0;
    setEscapeKeyQuery([&queries]() {
        ++queries;
        return true;
    });
    TMessageProcessingTimer timer;
    timer.start();
    timer.waitUntil(600000, true, 10);
    // Escape ends the wait alone; the stopwatch runs on.
    EXPECT_TRUE(timer.isRunning());
    EXPECT_LT(timer.getMs(), 600000);
    EXPECT_GT(queries, 0);

    queries = 0;
    // The query is still installed and would answer true, so a count of 0 shows that it is not
    // even asked.
    timer.waitUntil(static_cast<uint32_t>(timer.getMs() + 20), false, 5);
    EXPECT_EQ(queries, 0);
}

TEST_F(TimerFixture, ProgramFolderDefaultsToTheExecutableAndCanBeMoved)
{
    const QString own = programFolder();
    EXPECT_TRUE(own.endsWith('/'));
    EXPECT_EQ(QDir(own), QDir(QCoreApplication::applicationDirPath()));
    setProgramFolder("/opt/karvello");
    EXPECT_EQ(programFolder(), "/opt/karvello/");
    // A null folder brings back the default, which also undoes the change for later tests.
    setProgramFolder(QString());
    EXPECT_EQ(programFolder(), own);
}

TEST_F(TimerFixture, ApplicationWideTimer)
{
    EXPECT_EQ(messageProcessingTimer(), nullptr);
    initializeMessageProcessingTimer();
    ASSERT_NE(messageProcessingTimer(), nullptr);
    finalizeMessageProcessingTimer();
    EXPECT_EQ(messageProcessingTimer(), nullptr);
}

class ExternalProgramFixture : public TimerFixture {
protected:
    void SetUp() override
    {
        TimerFixture::SetUp();
        ASSERT_TRUE(FFolder.isValid());
    }

    // A script that writes its arguments, one a line, into "args.txt" of its working folder.
    QString writeRecorder()
    {
        const QString script = FFolder.path() + "/bin/record";
        QDir().mkpath(FFolder.path() + "/bin");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The quoted "$@" keeps each argument whole, even an empty one, and the relative file name
        // reveals the working folder.
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    QTemporaryDir FFolder;
};

TEST_F(ExternalProgramFixture, ArgumentsArriveUnchangedInTheProgramsOwnFolder)
{
    const QString script = writeRecorder();
    // The arguments would show splitting at spaces, lost quotes, variable expansion and dropped
    // empty strings. Waiting makes sure args.txt is complete before it is read.
    const QString error = runExternalProgram(script, {"two words", "quote\"inside", "$HOME", ""}, true);
    EXPECT_EQ(error, "");
    QFile args(FFolder.path() + "/bin/args.txt"); // written relative to the program's folder
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("two words\nquote\"inside\n$HOME\n\n"));
}

TEST_F(ExternalProgramFixture, StartsWithoutWaiting)
{
    EXPECT_EQ(runExternalProgram("/bin/true", {}, false), "");
    EXPECT_EQ(runExternalProgram("/bin/true", {"x"}, true), "");
}

TEST_F(ExternalProgramFixture, StartFailuresGiveTheirTexts)
{
    const QString missingFolder = FFolder.path() + "/nowhere/tool";
    // A missing folder and a missing file in an existing folder give different texts.
    EXPECT_EQ(runExternalProgram(missingFolder, {}, true), getTextValue("STRING_CONST.01A2"));
    EXPECT_EQ(runExternalProgram(FFolder.path() + "/tool", {}, true), getTextValue("STRING_CONST.01A1"));

    // Batch files get no special treatment here: one without execute permission is no program.
    QFile batch(FFolder.path() + "/export.BAT");
    ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
    batch.write("echo hi\r\n");
    batch.close();
    EXPECT_EQ(runExternalProgram(batch.fileName(), {}, false), getTextValue("STRING_CONST.01A0"));
    EXPECT_EQ(runExternalProgram(FFolder.path(), {}, true), getTextValue("STRING_CONST.01A0")); // a folder
}

TEST_F(ExternalProgramFixture, RelativeNameIsNotLookedUpOnThePath)
{
    // "true" exists on the search path, but not in the current folder.
    const QString oldFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FFolder.path()));
    const QString error = runExternalProgram("true", {}, true);
    // The current folder belongs to the whole process, so it is put back before the temporary
    // folder goes away.
    QDir::setCurrent(oldFolder);
    EXPECT_EQ(error, getTextValue("STRING_CONST.01A1"));
}

} // namespace
