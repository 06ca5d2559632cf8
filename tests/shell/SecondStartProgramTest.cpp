// A second start of the program while the first is running: the first takes the file also while
// it is busy with long work and opens it once the work is over; a first one that does not answer
// at all (stopped) is not run beside without the user's word.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "HelperProgram.h"

#include "core/Log.h"
#include "platform/LongWork.h"
#include "platform/SecondInstance.h"

#include <atomic>
#include <thread>

#include <csignal>

namespace {

// Hands every report on to the main window. The first running report starts the action on a
// thread of its own (another process, as a second start is); the work then goes on reporting, as
// a long read does, until the action is done, and looks at the program once more before it goes
// on.
class TWorkUntilDone final : public IProgressSink {
public:
    TWorkUntilDone(std::function<void()> action, std::function<void()> thenInTheWork)
        : FAction(std::move(action)), FThen(std::move(thenInTheWork)), FNext(progressSink())
    {
        setProgressSink(this);
    }
    ~TWorkUntilDone() override
    {
        setProgressSink(FNext);
        if (FThread.joinable())
            FThread.join();
    }
    TWorkUntilDone(const TWorkUntilDone &) = delete;
    TWorkUntilDone &operator=(const TWorkUntilDone &) = delete;

    int32_t progress(int32_t id, int32_t value) override
    {
        if (FStarted || value < 1 || value > 99 || !TLongWork::isRunning())
            return FNext ? FNext->progress(id, value) : 0;
        FStarted = true;
        FThread = std::thread([this] {
            FAction();
            FDone = true;
        });
        int32_t answer = 0;
        while (!FDone)
            answer = FNext ? FNext->progress(id, value) : 0;
        FThread.join();
        ranDuringWork = TLongWork::isRunning();
        FThen();
        return answer;
    }
    bool ranDuringWork = false;

private:
    std::function<void()> FAction;
    std::function<void()> FThen;
    IProgressSink *FNext;
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FDone{false};
};

class SecondStartProgramTest : public ProgramLifetimeTest {
protected:
    QString serverName() const { return FHome.filePath(QStringLiteral("instance.socket")); }
};

// The first instance reads a long file when the second start comes: the second start is answered
// and ends, nothing of the handed-over file opens in the middle of the read, and once the read is
// over the file opens as the current project.
TEST_F(SecondStartProgramTest, AFileHandedOverDuringLongWorkOpensAfterIt)
{
    const std::unique_ptr<TSecondInstanceServer> laterStarts = listenForLaterStarts(*FForm, serverName());
    ASSERT_TRUE(laterStarts->isListening());
    const QString longFile = writeProject(QStringLiteral("long.klp"), 64, 48, 12);
    const QString handed = writeProject(QStringLiteral("handed.klp"), 16, 16, 1);
    const int32_t projects = projectManager()->getCount();

    bool handedOver = false;
    bool openedDuringWork = true;
    {
        TWorkUntilDone work([&] { handedOver = handOverToRunningInstance(handed, serverName()); },
                            [&] { openedDuringWork = projectManager()->findByFilename(handed) != nullptr; });
        FForm->queueFile(longFile);
        FForm->appOnIdle();
        ASSERT_TRUE(work.ranDuringWork) << "reading the file ran no long work";
    }
    EXPECT_TRUE(handedOver) << "the second start got no answer while the first was busy";
    EXPECT_FALSE(openedDuringWork) << "the handed-over file opened in the middle of the read";
    letTimePass();
    EXPECT_NE(projectManager()->findByFilename(longFile), nullptr);
    EXPECT_EQ(projectManager()->getCount(), projects + 2);
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(currentProject->fileName(), handed);
}

// --- a first start that does not answer -----------------------------------------------------------

// Both starts are the program's own (the program end helper), in a home of their own; the first
// is stopped as by kill -STOP when the second comes. This process makes the files and reads the
// question's text.
class SecondStartBesideAStoppedOneTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        if (HasFatalFailure())
            return;
        FHelpers = QDir(FHome.filePath(QStringLiteral("helpers")));
        ASSERT_TRUE(writeFile(FHelpers.filePath(QStringLiteral("config/Vantrel/Karvello 8.ini")),
                              settingsWithoutStartWindows()));
        ASSERT_TRUE(QDir().mkpath(FHelpers.filePath(QStringLiteral("projects"))));
        FHanded = writeProject(QStringLiteral("handed.klp"), 16, 16, 1);
        // The first start, once it has come up, is stopped.
        FFirst.setProcessEnvironment(helperEnvironment(FHelpers, FHelpers.filePath(QStringLiteral("projects/first.klp"))));
        FFirst.start(helperProgram(), {});
        ASSERT_TRUE(FFirst.waitForStarted(60000)) << FFirst.errorString().toStdString();
        ASSERT_TRUE(waitForLine(FFirst, "ready\n", FFirstOutput))
            << FFirstOutput.toStdString() << FFirst.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(pid_t(FFirst.processId()), SIGSTOP), 0);
        FStopped = true;
    }

    void TearDown() override
    {
        for (QProcess *process : {&FSecond, &FFirst})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(60000);
            }
        ProgramLifetimeTest::TearDown();
    }

    // The second start on the handed file, answering its message boxes from standard input; if it
    // starts beside the first it makes and opens a project file of its own.
    void startSecond()
    {
        QProcessEnvironment environment =
            helperEnvironment(FHelpers, FHelpers.filePath(QStringLiteral("projects/second.klp")));
        environment.insert(QStringLiteral("KARVELLO_HELPER_ANSWER_BOXES"), QStringLiteral("1"));
        FSecond.setProcessEnvironment(environment);
        FSecond.start(helperProgram(), {FHanded});
        ASSERT_TRUE(FSecond.waitForStarted(60000)) << FSecond.errorString().toStdString();
    }

    // Reads the second start's output until it asks (true) or starts or ends (false).
    bool secondAsks()
    {
        const qsizetype from = FSecondOutput.size();
        while (FSecond.state() == QProcess::Running && FSecond.waitForReadyRead(180000)) {
            FSecondOutput += FSecond.readAllStandardOutput();
            const QByteArray since = FSecondOutput.mid(from);
            if (since.contains("asked: ") && since.endsWith('\n'))
                return true;
            if (since.contains("ready\n"))
                return false;
        }
        FSecondOutput += FSecond.readAllStandardOutput();
        return FSecondOutput.mid(from).contains("asked: ");
    }

    void answerSecond(const char *choice)
    {
        FSecond.write(QByteArray(choice) + '\n');
        FSecond.waitForBytesWritten(60000);
    }

    // waitForFinished answers false for a process that has ended already.
    static bool ended(QProcess &process)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(180000);
    }

    void continueFirst()
    {
        if (FStopped && ::kill(pid_t(FFirst.processId()), SIGCONT) == 0)
            FStopped = false;
    }

    QString questionText() const
    {
        return QStringLiteral("asked: ") +
               getTextValue(QStringLiteral("STRING_CONST.general.question.runningInstanceNotAnswering")).simplified();
    }

    QDir FHelpers;
    QString FHanded;
    QProcess FFirst;
    QByteArray FFirstOutput;
    bool FStopped = false;
    QProcess FSecond;
    QByteArray FSecondOutput;
};

// The user waits: once the first comes back the file is handed over, the second start ends
// without a window of its own, and the first opens the file as its current project.
TEST_F(SecondStartBesideAStoppedOneTest, WaitingHandsTheFileOverOnceTheFirstAnswers)
{
    startSecond();
    ASSERT_TRUE(secondAsks()) << "the second start did not ask: " << FSecondOutput.toStdString();
    EXPECT_TRUE(FSecondOutput.contains(questionText().toLocal8Bit())) << FSecondOutput.toStdString();
    continueFirst();
    // Asked again only when the first, running again, did not answer in time.
    answerSecond("retry");
    for (int asked = 0; asked < 10 && secondAsks(); ++asked)
        answerSecond("retry");
    ASSERT_TRUE(ended(FSecond));
    EXPECT_EQ(FSecond.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FSecond.exitCode(), 0);
    EXPECT_FALSE(FSecondOutput.contains("ready\n")) << "the second start started beside the first";
    EXPECT_TRUE(waitForLine(FFirst, ("current: " + FHanded + '\n').toLocal8Bit(), FFirstOutput))
        << FFirstOutput.toStdString();
}

// The user does not wait: Cancel ends the second start, Ignore starts it beside the first, as
// asked.
TEST_F(SecondStartBesideAStoppedOneTest, CancelEndsTheStartAndIgnoreStartsItBeside)
{
    struct TCase {
        const char *choice;
        bool started;
    };
    for (const TCase c : {TCase{"cancel", false}, TCase{"ignore", true}}) {
        SCOPED_TRACE(c.choice);
        FSecondOutput.clear();
        startSecond();
        ASSERT_TRUE(secondAsks()) << "the second start did not ask: " << FSecondOutput.toStdString();
        answerSecond(c.choice);
        EXPECT_EQ(waitForLine(FSecond, "ready\n", FSecondOutput), c.started) << FSecondOutput.toStdString();
        if (c.started)
            FSecond.kill();
        ASSERT_TRUE(ended(FSecond));
        if (!c.started) {
            EXPECT_EQ(FSecond.exitCode(), 0);
            EXPECT_FALSE(QFileInfo::exists(FHelpers.filePath(QStringLiteral("projects/second.klp"))));
        }
    }
}

} // namespace
