// The main window's staged start-up work, seen over several starts of the program on one home:
// the first start arranges the tool windows and later ones do not; a rearrangement asked for in
// one session happens once at the next start; the new-project dialog comes after the tips, and
// not when a file was given to open.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "platform/SecondInstance.h"
#include "shell/WindowLayout.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// One start of the program, from its preparations to its end, on demand inside a test.
class TProgramStart : public ProgramLifetimeTest {
public:
    void TestBody() override {}

    // The user's folders (settings and documents) of an earlier start, copied over this start's
    // empty ones, as if the program ran again on the same account.
    void takeUserFolders(const QString &from)
    {
        for (const char *folder : {"config", "docs"}) {
            const QString source = from + QLatin1Char('/') + QLatin1String(folder);
            QDirIterator files(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                const QString copy = FHome.filePath(QLatin1String(folder)) + file.mid(source.size());
                QDir().mkpath(QFileInfo(copy).absolutePath());
                QFile::remove(copy);
                ASSERT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
            }
        }
    }
    void keepUserFolders(const QString &to) const
    {
        for (const char *folder : {"config", "docs"}) {
            const QString source = FHome.filePath(QLatin1String(folder));
            QDirIterator files(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                const QString copy = to + QLatin1Char('/') + QLatin1String(folder) + file.mid(source.size());
                QDir().mkpath(QFileInfo(copy).absolutePath());
                QFile::remove(copy);
                QFile::copy(file, copy);
            }
        }
    }

    void begin() { SetUp(); }
    void end() { TearDown(); }
    TMainForm &form() { return *FForm; }
    const QStringList &dialogsSeen() const { return FAnswerer.seen; }
    QString home() const { return FHome.filePath(QString()); }
    QString projectFile() { return writeProject(QStringLiteral("given.klp"), 8, 8, 1); }

    // Set before begin().
    std::function<void()> beforeWindow;
    QString file;
    // Handed over by a later start of the program while the tips show (set by beforeWindow).
    QString handedOver;
    bool handOverAnswered = false;
    // Where the layers window was put right after the window showed, before the stages ran.
    QRect putAt;

protected:
    void beforeMainWindow() override
    {
        if (beforeWindow)
            beforeWindow();
        if (!handedOver.isEmpty())
            FAnswerer.answerOnce("TDlgStartupTips", [this](QWidget &tips) {
                handOver();
                static_cast<QDialog &>(tips).reject();
            });
    }
    // The later start runs on a thread of its own, as another process would; this one answers it
    // from its event loop, through the main window's own receiver.
    void handOver()
    {
        const QString serverName = FHome.filePath(QStringLiteral("instance.socket"));
        TSecondInstanceServer receiver(
            [this](uint32_t wParam, uint32_t lParam) { return FForm->secondInstanceMessage(int32_t(wParam), int32_t(lParam)); });
        if (!receiver.listen(serverName))
            return;
        std::atomic<bool> done{false};
        std::thread laterStart([&] {
            handOverAnswered = handOverToRunningInstance(handedOver, serverName);
            done = true;
        });
        if (!QTest::qWaitFor([&done] { return done.load(); }, 60000))
            ADD_FAILURE() << "the later start got no answer";
        laterStart.join();
    }
    QString fileGivenAtStart() override { return file; }
    void showMainWindow() override
    {
        FForm->show();
        // Before the first idle moment, when the stages begin: the user's own place for the
        // layers window, which only an arrangement moves.
        if (QWidget *layers = FForm->layoutWindow(TAppWindowPositions::wiLayers)) {
            layers->show();
            putAt = QRect(layers->geometry().topLeft() + QPoint(37, 23), QSize(211, 173));
            layers->setGeometry(putAt);
        }
        letTimePass(10);
    }
};

QRect layersGeometry(TMainForm &form)
{
    QWidget *layers = form.layoutWindow(TAppWindowPositions::wiLayers);
    return layers ? layers->geometry() : QRect();
}

class StartupStagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FKept.isValid());
    }

    // Runs one start on the folders the previous starts left; during runs between the start-up
    // stages and the end.
    void runStart(const std::function<void(TProgramStart &)> &prepare, const std::function<void(TProgramStart &)> &during)
    {
        auto start = std::make_unique<TProgramStart>();
        start->takeUserFolders(FKept.path());
        if (::testing::Test::HasFatalFailure())
            return;
        if (prepare)
            prepare(*start);
        start->begin();
        if (!::testing::Test::HasFatalFailure())
            during(*start);
        start->end();
        start->keepUserFolders(FKept.path());
    }

    QTemporaryDir FKept;
};

TEST_F(StartupStagesTest, FirstStartArrangesAndARequestedRearrangementRunsOnce)
{
    // 1: the first start arranges the tool windows in their groups.
    runStart(nullptr, [](TProgramStart &start) {
        EXPECT_TRUE(start.form().FPostStartUpActionsDone);
        EXPECT_NE(layersGeometry(start.form()), start.putAt) << "the first start did not arrange the tool windows";
    });
    // 2: a later start leaves the user's places; the user then changes a setting that asks for a
    // rearrangement (as the preferences dialog does when the DPI setting changes).
    runStart(nullptr, [](TProgramStart &start) {
        EXPECT_TRUE(start.form().FPostStartUpActionsDone);
        EXPECT_EQ(layersGeometry(start.form()), start.putAt) << "a later start arranged the tool windows again";
        EXPECT_FALSE(appPresets.windowRearrangeRequired);
        appPresets.windowRearrangeRequired = true;
    });
    // 3: the next start rearranges once and forgets the request.
    runStart(nullptr, [](TProgramStart &start) {
        EXPECT_NE(layersGeometry(start.form()), start.putAt) << "the requested rearrangement did not happen";
        EXPECT_FALSE(appPresets.windowRearrangeRequired);
    });
    // 4: and the one after that no longer does.
    runStart(nullptr, [](TProgramStart &start) {
        EXPECT_EQ(layersGeometry(start.form()), start.putAt) << "the rearrangement ran a second time";
        EXPECT_FALSE(appPresets.windowRearrangeRequired);
    });
}

// With "new project on start-up" on, the dialog opens once, after the tips; a file given to
// open at the start takes its place.
TEST_F(StartupStagesTest, NewProjectDialogComesAfterTheTipsUnlessAFileIsGiven)
{
    for (const bool fileGiven : {false, true}) {
        SCOPED_TRACE(fileGiven ? "file given" : "no file");
        runStart(
            [fileGiven](TProgramStart &start) {
                start.beforeWindow = [&start, fileGiven] {
                    preferences.NewOnStartup = true;
                    preferences.showStartupTips = true;
                    if (fileGiven)
                        start.file = start.projectFile();
                };
            },
            [fileGiven](TProgramStart &start) {
                EXPECT_TRUE(start.form().FPostStartUpActionsDone);
                qsizetype tips = -1;
                int created = 0;
                qsizetype createdAt = -1;
                for (qsizetype i = 0; i < start.dialogsSeen().size(); ++i) {
                    const QString &window = start.dialogsSeen().at(i);
                    if (window.startsWith(QStringLiteral("TDlgStartupTips ")))
                        tips = i;
                    if (window.startsWith(QStringLiteral("TDlgCreateProject "))) {
                        ++created;
                        createdAt = i;
                    }
                }
                const std::string seen = start.dialogsSeen().join(QLatin1Char('\n')).toStdString();
                EXPECT_GE(tips, 0) << seen;
                if (fileGiven) {
                    EXPECT_EQ(created, 0) << seen;
                    ASSERT_NE(projectManager(), nullptr);
                    EXPECT_EQ(projectManager()->getCount(), 1) << "the file given at the start was not opened";
                } else {
                    EXPECT_EQ(created, 1) << seen;
                    EXPECT_GT(createdAt, tips) << seen;
                }
            });
    }
}

// A file handed over by a later start of the program while the start-up stages run (here while
// the tips show) takes the new-project dialog's place as a file given at the start does.
TEST_F(StartupStagesTest, AFileHandedOverDuringTheStartUpTakesTheNewProjectDialogsPlace)
{
    runStart(
        [](TProgramStart &start) {
            start.beforeWindow = [&start] {
                preferences.NewOnStartup = true;
                preferences.showStartupTips = true;
                start.handedOver = start.projectFile();
            };
        },
        [](TProgramStart &start) {
            EXPECT_TRUE(start.handOverAnswered);
            EXPECT_TRUE(start.form().FPostStartUpActionsDone);
            const std::string seen = start.dialogsSeen().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(start.dialogsSeen().filter(QStringLiteral("TDlgStartupTips ")).size() == 1) << seen;
            EXPECT_TRUE(start.dialogsSeen().filter(QStringLiteral("TDlgCreateProject ")).isEmpty()) << seen;
            ASSERT_NE(projectManager(), nullptr);
            ASSERT_EQ(projectManager()->getCount(), 1) << "the file handed over was not opened";
            EXPECT_EQ(projectManager()->getProject(0)->fileName(), start.handedOver);
        });
}

} // namespace
