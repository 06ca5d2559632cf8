// How the program ends when the system ends it (a logout or shutdown sends SIGTERM), what a save
// cut short by such an end leaves, and where the first start keeps its mark.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "HelperProgram.h"

#include "core/Folders.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectFile.h"
#include "painting/BitmapBrush.h"
#include "shell/ProgramEnd.h"
#include "shell/ui/ProgramEndHandling.h"

#include <QProcess>
#include <QUuid>

#include <csignal>

#include <sys/stat.h>

namespace {

// The pixel the program end helper changes, and its value there.
constexpr int32_t changedX = 5;
constexpr int32_t changedY = 6;
constexpr uint8_t changedValue = 9;

uint8_t pixelOf(TProject &project, int32_t x, int32_t y)
{
    TProjectLayer &layer = *project.getLayerStack().layers().front();
    return layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex())->getPixel(x, y);
}

void changePixel(TProject &project)
{
    TProjectLayer &layer = *project.getLayerStack().layers().front();
    layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex())->setPixel(changedX, changedY, changedValue);
    project.backupActiveFrameData();
    project.setUnsavedChanges(true);
}

QStringList emergencyBackups()
{
    const QDir folder(getUserDataFolder());
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("emergency_backup_*.klp")}, QDir::Files))
        files << folder.absoluteFilePath(name);
    return files;
}

QStringList brushBackups()
{
    const QDir folder(getUserDataFolder());
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("emergency_backup_*.brc")}, QDir::Files))
        files << folder.absoluteFilePath(name);
    return files;
}

// Whether one of the container's slots holds the brush the program end helper adds: 3 x 2 pixels
// of changedValue.
bool holdsAddedBrush(const TBrushContainer &brushes)
{
    for (int32_t i = 0; i < brushes.getNumberOfEntries(); ++i) {
        const TBitmapBrush *brush = brushes.getEntry(i)->brush.get();
        if (brush && brush->width() == 3 && brush->height() == 2 &&
            brush->getFrame(fctIndexedColor, 1)->getPixel(2, 1) == changedValue)
            return true;
    }
    return false;
}

QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString leftoverName(const QString &projectName)
{
    return QStringLiteral(".") + projectName + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QStringLiteral(".tmp");
}

// A save of the file whose temporary file is temporary, ended by SIGKILL while the archive
// library writes that file (through a temporary file of its own): what it left beside the file.
QStringList leaveSaveEndedByAKill(const QString &temporary)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KARVELLO_HELPER_CUT_SAVE"), temporary);
    helper.setProcessEnvironment(environment);
    helper.start(helperProgram(), {});
    EXPECT_TRUE(helper.waitForStarted(60000)) << helper.errorString().toStdString();
    QByteArray output;
    EXPECT_TRUE(waitForLine(helper, "writing\n", output)) << output.toStdString();
    EXPECT_EQ(::kill(pid_t(helper.processId()), SIGKILL), 0);
    EXPECT_TRUE(helper.waitForFinished(60000));
    const QFileInfo info(temporary);
    QStringList left;
    for (const QString &name : info.dir().entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(info.fileName()))
            left << info.dir().absoluteFilePath(name);
    return left;
}

// An X server of the program's own, for a test that ends it: the display number it writes once it
// takes connections goes into the program's environment, with the X11 platform.
void startOwnDisplay(QProcess &server, QProcessEnvironment &environment)
{
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(60000)) << "Xvfb did not start (is it installed? scripts/setup.sh installs it)";
    QByteArray number;
    while (!number.contains('\n') && server.state() == QProcess::Running && server.waitForReadyRead(60000))
        number += server.readAllStandardOutput();
    number = number.trimmed();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb wrote no display number";
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    // The X keyboard library's sound strndup calls stop a checked program on X11 (see
    // tests/x11/X11Display.cpp); only that check is left out.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer.isEmpty() ? QStringLiteral("intercept_strndup=0")
                                                                           : sanitizer + QStringLiteral(":intercept_strndup=0"));
}

// --- the system ends the program -----------------------------------------------------------------

// The program runs as a process of its own with a changed project when SIGTERM comes; the next
// start is this test's program.
class ProgramEndedBySystemTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FProjectFile = FHome.filePath("projects/work.klp");
        ASSERT_TRUE(QDir().mkpath(FHome.filePath("projects")));
        ASSERT_TRUE(writeFile(FHome.filePath("config/Vantrel/Karvello 8.ini"), settingsWithoutStartWindows()));
        runAndEndTheProgram();
        if (HasFatalFailure())
            return;
        // The next start: its offer is read and accepted.
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            FOffer = box.text();
            if (QAbstractButton *yes = box.button(QMessageBox::Yes))
                yes->click();
            else
                box.reject();
        });
        ProgramLifetimeTest::SetUp();
    }

    void runAndEndTheProgram()
    {
        QProcessEnvironment environment = helperEnvironment(FHome, FProjectFile);
        if (!FBrushFile.isEmpty())
            environment.insert(QStringLiteral("KARVELLO_HELPER_BRUSHES"), FBrushFile);
        // Declared first: whatever happens, the program goes before its display.
        QProcess display;
        if (FEndByDisplayLoss) {
            startOwnDisplay(display, environment);
            if (HasFatalFailure())
                return;
        }

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/program_end_helper"), {});
        ASSERT_TRUE(program.waitForStarted(60000)) << program.errorString().toStdString();
        QByteArray output;
        // A start that never gets there fails here instead of waiting for ever.
        while (!output.contains("ready\n") && program.state() == QProcess::Running && program.waitForReadyRead(180000))
            output += program.readAllStandardOutput();
        ASSERT_TRUE(output.contains("ready\n"))
            << output.toStdString() << program.readAllStandardError().toStdString();
        FProjectBefore = fileBytes(FProjectFile);
        FBrushesBefore = FBrushFile.isEmpty() ? QByteArray() : fileBytes(FBrushFile);

        if (FEndByDisplayLoss) {
            display.terminate();
            ASSERT_TRUE(display.waitForFinished(60000));
        } else {
            ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
        }
        const bool finished = program.waitForFinished(180000);
        if (!finished)
            program.kill();
        ASSERT_TRUE(finished) << "the program did not end";
        FEndedNormally = program.exitStatus() == QProcess::NormalExit;
        FExitCode = program.exitCode();
        FChildErrors = program.readAllStandardError();
    }

    QString FProjectFile;
    QByteArray FProjectBefore;
    // Set before SetUp: the file the brush window's brushes are saved to before one more is added.
    QString FBrushFile;
    QByteArray FBrushesBefore;
    // Set before SetUp: the program runs on an X server of its own, and that server ending (as at
    // the end of a desktop session) ends it instead of SIGTERM.
    bool FEndByDisplayLoss = false;
    bool FEndedNormally = false;
    int FExitCode = -1;
    QByteArray FChildErrors;
    QString FOffer;
};

TEST_F(ProgramEndedBySystemTest, SigtermKeepsTheChangeInABackupThatTheNextStartOpens)
{
    EXPECT_TRUE(FEndedNormally) << "SIGTERM ended the program at once\n" << FChildErrors.toStdString();
    EXPECT_EQ(FExitCode, 0) << FChildErrors.toStdString();
    // Nobody was asked: the project's own file is as it was.
    EXPECT_EQ(fileBytes(FProjectFile), FProjectBefore);
    const QStringList backups = emergencyBackups();
    ASSERT_EQ(backups.size(), 1);

    // The next start offers the backup once its start-up is through; Yes opens it as the project
    // it keeps: with the change, under the project's own file name, marked changed.
    letTimePass(10);
    EXPECT_TRUE(FOffer.contains(getUserDataFolder())) << FOffer.toStdString();
    EXPECT_EQ(projectManager()->findByFilename(backups.front()), nullptr) << "opened under the backup's name";
    TProject *restored = projectManager()->findByFilename(FProjectFile);
    ASSERT_NE(restored, nullptr) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(currentProject, restored);
    EXPECT_EQ(pixelOf(*restored, changedX, changedY), changedValue);
    EXPECT_TRUE(restored->unsavedChanges());
    EXPECT_FALSE(terminationBackupsRecorded()) << "offered again at the start after this one";
    // Until the user saves, the project's own file has the project as it was before the change.
    EXPECT_EQ(fileBytes(FProjectFile), FProjectBefore);

    // Ctrl+S puts the work back into the project's own file; the backup stays as it was.
    const QByteArray backupBefore = fileBytes(backups.front());
    FForm->activateWindow();
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : FForm->panelAppWorkSpace;
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    letTimePass();
    EXPECT_FALSE(restored->unsavedChanges());
    EXPECT_EQ(fileBytes(backups.front()), backupBefore);
    closeCurrentProject();
    ASSERT_EQ(projectManager()->getCount(), 0);
    TProject *own = open(FProjectFile);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(pixelOf(*own, changedX, changedY), changedValue);
}

// The brush window's brushes were saved to their file, then one more was added.
class ProgramEndedBySystemWithBrushesTest : public ProgramEndedBySystemTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FBrushFile = FHome.filePath("docs/brushes.brc");
        ProgramEndedBySystemTest::SetUp();
    }
};

// The brushes are kept beside the projects' backups; the next start puts them back into the brush
// window, under their own file's name and marked as changed, so that saving writes them where they
// belong. The project's backup is offered in the same question.
TEST_F(ProgramEndedBySystemWithBrushesTest, SigtermKeepsTheUnsavedBrushesForTheNextStart)
{
    EXPECT_TRUE(FEndedNormally) << FChildErrors.toStdString();
    ASSERT_FALSE(FBrushesBefore.isEmpty());
    EXPECT_EQ(fileBytes(FBrushFile), FBrushesBefore) << "the brushes' own file was written without asking";
    ASSERT_EQ(brushBackups().size(), 1);
    ASSERT_EQ(emergencyBackups().size(), 1);

    letTimePass(10);
    EXPECT_TRUE(FOffer.contains(getUserDataFolder())) << FOffer.toStdString();
    TBrushContainer *brushes = globalBrushContainer();
    ASSERT_NE(brushes, nullptr);
    EXPECT_TRUE(holdsAddedBrush(*brushes)) << "the brushes were not put back";
    EXPECT_TRUE(brushes->hasUnsavedChanges());
    EXPECT_EQ(brushes->latestFilename(), FBrushFile);
    // The project's backup opens as the project it keeps.
    EXPECT_NE(projectManager()->findByFilename(FProjectFile), nullptr);
    EXPECT_FALSE(terminationBackupsRecorded());
}

// The program's X server ends while a project has an unsaved change: the toolkit ends the process
// from inside its event loop.
class ProgramEndedWithTheDisplayTest : public ProgramEndedBySystemTest {
protected:
    void SetUp() override
    {
        FEndByDisplayLoss = true;
        ProgramEndedBySystemTest::SetUp();
    }
};

// The change is kept in a backup as at SIGTERM, and the process ends without tearing down what its
// windows still use (the checked build reports nothing); the next start opens the backup as the
// project it keeps.
TEST_F(ProgramEndedWithTheDisplayTest, KeepsTheChangeInABackupAndEndsCleanly)
{
    EXPECT_TRUE(FEndedNormally) << FChildErrors.toStdString();
    EXPECT_FALSE(FChildErrors.contains("Sanitizer") || FChildErrors.contains("runtime error"))
        << FChildErrors.toStdString();
    EXPECT_EQ(fileBytes(FProjectFile), FProjectBefore);
    const QStringList backups = emergencyBackups();
    ASSERT_EQ(backups.size(), 1) << FChildErrors.toStdString();

    letTimePass(10);
    EXPECT_TRUE(FOffer.contains(getUserDataFolder())) << FOffer.toStdString();
    TProject *restored = projectManager()->findByFilename(FProjectFile);
    ASSERT_NE(restored, nullptr) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pixelOf(*restored, changedX, changedY), changedValue);
    EXPECT_TRUE(restored->unsavedChanges());
    EXPECT_FALSE(terminationBackupsRecorded());
}

// The running program gets a termination signal: the handling runApplication installs, with the
// program started as the tests start it.
class ProgramEndSignalTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramEndSignalTest, BacksUpTheChangeAndClosesWithoutAQuestion)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    const QString ownFile = project->fileName();
    const QByteArray ownBefore = fileBytes(ownFile);
    changePixel(*project);
    const TProgramEndHandling handling(*FForm);
    ASSERT_TRUE(handling.isInstalled());
    const qsizetype windowsBefore = FAnswerer.seen.size();

    ASSERT_EQ(::raise(GetParam()), 0);
    letTimePass();

    EXPECT_TRUE(applicationClosing);
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FAnswerer.seen.mid(windowsBefore), QStringList()) << "a window waited for a user who is gone";
    EXPECT_EQ(fileBytes(ownFile), ownBefore);
    const QStringList backups = emergencyBackups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(terminationBackupsRecorded());
    TProject *backup = projectManager()->load(backups.front(), false);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(pixelOf(*backup, changedX, changedY), changedValue);
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, ProgramEndSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "Term" : info.param == SIGHUP ? "Hangup"
                                                                                                      : "Interrupt");
                         });

class ProgramEndTest : public ProgramLifetimeTest {};

// A project without a file of its own, backed up at a termination signal, comes back at the next
// start as an untitled project with its changes unsaved: saving it asks for a name and never
// writes over the backup.
TEST_F(ProgramEndTest, ABackupOfAnUntitledProjectOpensUntitledAndChanged)
{
    TProject *project = projectManager()->createNewProject(24, 16, 1, false, false);
    ASSERT_NE(project, nullptr);
    project->setFileName(TProject::generateUntitledProjectName());
    FForm->updateProjectList();
    FForm->switchProject(project, false);
    changePixel(*project);
    const QStringList written = writeTerminationBackups();
    ASSERT_EQ(written.size(), 1);
    const QByteArray backupBefore = fileBytes(written.front());
    // The program ends; the next start finds the project gone and offers the backup.
    closeCurrentProject();
    ASSERT_EQ(projectManager()->getCount(), 0);
    FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
        if (QAbstractButton *yes = static_cast<QMessageBox &>(window).button(QMessageBox::Yes))
            yes->click();
    });
    installTerminationBackupOffer(*FForm);
    letTimePass(10);

    ASSERT_EQ(projectManager()->getCount(), 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    TProject *restored = currentProject;
    ASSERT_NE(restored, nullptr);
    EXPECT_FALSE(restored->hasProjectFile()) << restored->fileName().toStdString();
    EXPECT_NE(restored->fileName(), written.front());
    EXPECT_TRUE(restored->unsavedChanges());
    EXPECT_EQ(pixelOf(*restored, changedX, changedY), changedValue);

    // Save asks where to put it (the user cancels): the backup is not written over.
    const qsizetype seenBefore = FAnswerer.seen.size();
    FForm->triggerItem("miSaveProject");
    letTimePass();
    EXPECT_GT(FAnswerer.seen.size(), seenBefore) << "saved without asking for a name";
    EXPECT_TRUE(restored->unsavedChanges());
    EXPECT_EQ(fileBytes(written.front()), backupBefore);
}

// A dialog is open when the signal comes: the backup is made, the dialog goes, then the program.
TEST_F(ProgramEndTest, ASignalWhileADialogIsOpenDismissesItAndEnds)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    changePixel(*project);
    const TProgramEndHandling handling(*FForm);
    bool signalled = false;
    FAnswerer.answerOnce("TDlgAboutBox", [&signalled](QWidget &) { signalled = ::raise(SIGTERM) == 0; },
                         TModalAnswerer::atOnce);
    FForm->triggerItem("miAboutProgram");
    letTimePass();

    EXPECT_TRUE(signalled);
    EXPECT_TRUE(applicationClosing);
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(emergencyBackups().size(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Only the brush window's brushes changed: they alone are kept, and offered at the next start.
TEST_F(ProgramEndTest, ASignalWithOnlyUnsavedBrushesKeepsThem)
{
    ASSERT_NE(openProject(16, 12), nullptr);
    TBrushContainer *brushes = globalBrushContainer();
    ASSERT_NE(brushes, nullptr);
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(3, 2, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(changedValue);
    ASSERT_NE(brushes->addEntry(brush), nullptr);
    const TProgramEndHandling handling(*FForm);
    ASSERT_EQ(::raise(SIGTERM), 0);
    letTimePass();
    EXPECT_TRUE(applicationClosing);
    EXPECT_TRUE(emergencyBackups().isEmpty());
    const QStringList kept = brushBackups();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(terminationBackupsRecorded());
    TBrushContainer read;
    ASSERT_EQ(read.loadFromFile(kept.front()), QString());
    EXPECT_TRUE(holdsAddedBrush(read));
}

// Nothing changed: the program ends without a backup and leaves nothing to offer.
TEST_F(ProgramEndTest, ASignalWithoutChangesWritesNoBackup)
{
    ASSERT_NE(openProject(16, 12), nullptr);
    const TProgramEndHandling handling(*FForm);
    ASSERT_EQ(::raise(SIGTERM), 0);
    letTimePass();
    EXPECT_TRUE(applicationClosing);
    EXPECT_TRUE(emergencyBackups().isEmpty());
    EXPECT_FALSE(terminationBackupsRecorded());
}

// --- what a save cut short leaves ----------------------------------------------------------------

// Files beside a project file, and whether a save of that file removes them.
struct TLeftover {
    const char *what;
    QString name;
    bool removed;
};

TEST_F(ProgramEndTest, TheNextSaveRemovesWhatAnEarlierSaveOfTheFileLeftAndNothingElse)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    const QString folder = QFileInfo(project->fileName()).absolutePath();
    const QString own = QFileInfo(project->fileName()).fileName();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::vector<TLeftover> files = {
        {"left by a save of this file", leftoverName(own), true},
        {"a second one", leftoverName(own), true},
        {"another project's", leftoverName(QStringLiteral("other.klp")), false},
        {"not hidden", leftoverName(own).mid(1), false},
        {"upper-case id", QStringLiteral(".") + own + QLatin1Char('.') + uuid.toUpper() + QStringLiteral(".tmp"), false},
        {"no id", QStringLiteral(".") + own + QStringLiteral(".backup.tmp"), false},
        {"something after it", leftoverName(own) + QStringLiteral(".keep"), false},
    };
    for (const TLeftover &file : files)
        ASSERT_TRUE(writeFile(QDir(folder).filePath(file.name))) << file.what;
    // Named so, but a link and a folder: not files a save writes.
    const QString link = QDir(folder).filePath(leftoverName(own));
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(files[2].name), link));
    const QString subfolder = QDir(folder).filePath(leftoverName(own));
    ASSERT_TRUE(QDir().mkpath(subfolder));

    const auto hiddenFiles = [&folder] {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QStringList expected = hiddenFiles();
    for (const TLeftover &file : files)
        if (file.removed)
            expected.removeAll(file.name);

    changePixel(*project);
    FForm->triggerItem("miSaveProject");
    letTimePass();
    ASSERT_FALSE(project->unsavedChanges());

    for (const TLeftover &file : files)
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(file.name)), !file.removed) << file.what;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
    // The save itself left nothing of its own.
    EXPECT_EQ(hiddenFiles().join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

// A save ended by a kill while it packed its archive leaves the archive's temporary file (the
// save's temporary file's name and a suffix); the next save of the file removes it, and nothing
// of another file's save.
TEST_F(ProgramEndTest, TheNextSaveRemovesWhatASaveEndedByAKillLeft)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    const QString folder = QFileInfo(project->fileName()).absolutePath();
    const QString own = QFileInfo(project->fileName()).fileName();
    const QStringList ownLeft = leaveSaveEndedByAKill(QDir(folder).filePath(leftoverName(own)));
    const QStringList otherLeft = leaveSaveEndedByAKill(QDir(folder).filePath(leftoverName(QStringLiteral("other.klp"))));
    ASSERT_EQ(ownLeft.size(), 1) << ownLeft.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(otherLeft.size(), 1) << otherLeft.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(QFileInfo(ownLeft.front()).size(), 0);

    changePixel(*project);
    FForm->triggerItem("miSaveProject");
    letTimePass();
    ASSERT_FALSE(project->unsavedChanges());
    EXPECT_FALSE(QFileInfo::exists(ownLeft.front())) << ownLeft.front().toStdString();
    EXPECT_TRUE(QFileInfo::exists(otherLeft.front()));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".work.klp.*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The temporary file of a save that is still running is never taken for a leftover.
TEST_F(ProgramEndTest, ASaveInProgressKeepsItsTemporaryFile)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    const QString fileName = project->fileName();
    const QString folder = QFileInfo(fileName).absolutePath();
    QStringList during;
    int32_t removedDuring = -1;
    setProjectSaveFaultHookForTests([&](const QString &stage) {
        if (stage == QLatin1String("archive")) {
            removedDuring = removeOrphanedProjectSaveFiles(fileName);
            during = QDir(folder).entryList({QStringLiteral(".work.klp.*.tmp")}, QDir::Files | QDir::Hidden);
        }
        return QString();
    });
    changePixel(*project);
    const QString error = projectManager()->save(project, fileName, true);
    setProjectSaveFaultHookForTests({});
    EXPECT_EQ(error, QString());
    EXPECT_EQ(removedDuring, 0);
    EXPECT_EQ(during.size(), 1);
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".work.klp.*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Leftovers beside the recent project files and of emergency backups go at the next start.
class ProgramStartAfterCutSavesTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        const QString recent = FHome.filePath("projects/recent.klp");
        const QString backups = FHome.filePath("docs/Karvello - V8");
        FFiles = {
            {"beside a recent project", FHome.filePath("projects/" + leftoverName("recent.klp")), true},
            {"beside a project not used lately", FHome.filePath("projects/" + leftoverName("old.klp")), false},
            {"of an emergency backup",
             backups + QLatin1Char('/') + leftoverName(QStringLiteral("emergency_backup_20261216-101010_0.klp")), true},
            {"of another file in the user folder", backups + QLatin1Char('/') + leftoverName("notes.klp"), false},
        };
        for (const TLeftover &file : FFiles)
            ASSERT_TRUE(writeFile(file.name)) << file.what;
        // What saves ended by a kill left while they wrote their temporary files.
        const struct {
            const char *what;
            QString temporary;
            bool removed;
        } killed[] = {
            {"killed beside a recent project", FHome.filePath("projects/" + leftoverName("recent.klp")), true},
            {"killed beside a project not used lately", FHome.filePath("projects/" + leftoverName("old.klp")), false},
        };
        for (const auto &save : killed) {
            const QStringList left = leaveSaveEndedByAKill(save.temporary);
            ASSERT_EQ(left.size(), 1) << save.what;
            FFiles.push_back({save.what, left.front(), save.removed});
        }
        ASSERT_TRUE(writeFile(FHome.filePath("config/Vantrel/Karvello 8.ini"),
                              settingsWithoutStartWindows("RecentFile0=" + recent.toUtf8() + "\n")));
        ProgramLifetimeTest::SetUp();
    }

    std::vector<TLeftover> FFiles;
};

TEST_F(ProgramStartAfterCutSavesTest, TheStartRemovesThem)
{
    for (const TLeftover &file : FFiles)
        EXPECT_EQ(QFileInfo::exists(file.name), !file.removed) << file.what;
}

// Another process of the program is saving a recent project when the program starts, and the
// program then saves the same file: neither takes the running save's files for leftovers. The
// other save completes, and leaves nothing beside the file.
class ProgramStartDuringASaveTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FProjectFile = FHome.filePath("projects/work.klp");
        ASSERT_TRUE(QDir().mkpath(FHome.filePath("projects")));
        ASSERT_TRUE(writeFile(FHome.filePath("config/Vantrel/Karvello 8.ini"),
                              settingsWithoutStartWindows("RecentFile0=" + FProjectFile.toUtf8() + "\n")));
        QProcessEnvironment environment = helperEnvironment(FHome, FProjectFile);
        environment.insert(QStringLiteral("KARVELLO_HELPER_HOLD_SAVE"), QStringLiteral("1"));
        FOther.setProcessEnvironment(environment);
        FOther.setProcessChannelMode(QProcess::SeparateChannels);
        FOther.start(helperProgram(), {});
        ASSERT_TRUE(FOther.waitForStarted(60000)) << FOther.errorString().toStdString();
        ASSERT_TRUE(waitForLine(FOther, "saving\n", FOutput))
            << FOutput.toStdString() << FOther.readAllStandardError().toStdString();
        FSaving = saveFiles();
        ASSERT_FALSE(FSaving.isEmpty()) << "the other save writes no temporary file";
        ProgramLifetimeTest::SetUp();
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        if (FOther.state() == QProcess::Running) {
            FOther.write("\n");
            FOther.waitForBytesWritten(10000);
            ::kill(pid_t(FOther.processId()), SIGTERM);
            if (!FOther.waitForFinished(180000))
                FOther.kill();
        }
    }

    // The files of saves of the project beside it.
    QStringList saveFiles() const
    {
        return QDir(QFileInfo(FProjectFile).absolutePath())
            .entryList({QStringLiteral(".work.klp.*")}, QDir::Files | QDir::Hidden);
    }

    QString FProjectFile;
    QProcess FOther;
    QByteArray FOutput;
    QStringList FSaving;
};

TEST_F(ProgramStartDuringASaveTest, NeitherTheStartNorASaveRemovesTheRunningSavesFiles)
{
    EXPECT_EQ(saveFiles(), FSaving) << "the start removed a running save's files";

    TProject *project = open(FProjectFile);
    ASSERT_NE(project, nullptr);
    changePixel(*project);
    FForm->triggerItem("miSaveProject");
    letTimePass();
    ASSERT_FALSE(project->unsavedChanges());
    EXPECT_EQ(saveFiles(), FSaving) << "a save of the same file removed a running save's files";

    // The other save goes on to its end.
    FOther.write("\n");
    ASSERT_TRUE(waitForLine(FOther, "saved\n", FOutput)) << FOutput.toStdString();
    EXPECT_TRUE(saveFiles().isEmpty()) << saveFiles().join(QLatin1Char(' ')).toStdString();
}

// Each process of the program keeps its temporary files (undo data, whole unpacked projects) in a
// private folder of the system's temporary folder, which a killed process leaves behind. The next
// start removes such folders, and leaves those of a process that still runs (a second instance)
// and any that does not tell whether its process runs.
class ProgramStartAfterKilledProcessesTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        // This process's own folder stays where it is: it outlives the test's home.
        ASSERT_FALSE(getTempFolder().isEmpty());
        FTemp = FHome.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(FTemp));
        FOldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", FTemp.toUtf8());
        ASSERT_TRUE(writeFile(FHome.filePath("config/Vantrel/Karvello 8.ini"), settingsWithoutStartWindows()));

        // Two processes of the program side by side, each in a home of its own; one is killed.
        FKilledFolder = start(FKilled, QStringLiteral("killed"));
        ASSERT_FALSE(FKilledFolder.isEmpty());
        FRunningFolder = start(FRunning, QStringLiteral("running"));
        ASSERT_FALSE(FRunningFolder.isEmpty());
        ASSERT_EQ(::kill(pid_t(FKilled.processId()), SIGKILL), 0);
        ASSERT_TRUE(FKilled.waitForFinished(60000));
        ASSERT_TRUE(QFileInfo(FKilledFolder).isDir());
        // A folder made before the folders had a lock tells nothing of its process.
        FWithoutLock = FTemp + QStringLiteral("/karvell-Ab12Cd");
        ASSERT_TRUE(writeFile(FWithoutLock + QStringLiteral("/kl_undo_0.$$$")));
        ProgramLifetimeTest::SetUp();
    }

    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        for (QProcess *process : {&FKilled, &FRunning})
            if (process->state() == QProcess::Running) {
                process->kill();
                process->waitForFinished(60000);
            }
        if (FOldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTemp);
    }

    // The program started as a process of its own, on a project and in folders of its own (a
    // start with the runtime folder of a running one would hand its file over to that one), until
    // it has opened its project; the private folder it made in the temporary folder (empty when
    // it did not get there).
    QString start(QProcess &process, const QString &name)
    {
        const QStringList before = privateFolders();
        const QString root = FHome.filePath(name);
        QProcessEnvironment environment = helperEnvironment(FHome, root + QStringLiteral("/work.klp"));
        for (const char *key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                "XDG_RUNTIME_DIR", "KL_DOCS_PATH"})
            environment.insert(QString::fromLatin1(key), root + QLatin1Char('/') + QString::fromLatin1(key));
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        EXPECT_TRUE(QDir().mkpath(runtime));
        EXPECT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        EXPECT_TRUE(writeFile(environment.value(QStringLiteral("XDG_CONFIG_HOME")) +
                                  QStringLiteral("/Vantrel/Karvello 8.ini"),
                              settingsWithoutStartWindows()));
        environment.insert(QStringLiteral("TMPDIR"), FTemp);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(helperProgram(), {});
        if (!process.waitForStarted(60000)) {
            ADD_FAILURE() << process.errorString().toStdString();
            return {};
        }
        QByteArray output;
        if (!waitForLine(process, "ready\n", output)) {
            ADD_FAILURE() << output.toStdString() << process.readAllStandardError().toStdString();
            return {};
        }
        QStringList made;
        for (const QString &folder : privateFolders())
            if (!before.contains(folder))
                made << folder;
        EXPECT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        return made.size() == 1 ? made.front() : QString();
    }

    QStringList privateFolders() const
    {
        QStringList folders;
        const QDir temp(FTemp);
        for (const QString &name :
             temp.entryList({QStringLiteral("karvell-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            folders << temp.absoluteFilePath(name);
        return folders;
    }

    QString FTemp;
    QByteArray FOldTemp;
    QProcess FKilled;
    QProcess FRunning;
    QString FKilledFolder;
    QString FRunningFolder;
    QString FWithoutLock;
};

TEST_F(ProgramStartAfterKilledProcessesTest, TheStartRemovesTheFoldersOfEndedProcessesOnly)
{
    EXPECT_FALSE(QFileInfo::exists(FKilledFolder)) << "the killed process's folder stayed";
    EXPECT_TRUE(QFileInfo(FRunningFolder).isDir()) << "the running process's folder went";
    EXPECT_TRUE(QFileInfo::exists(FWithoutLock + QStringLiteral("/kl_undo_0.$$$")));
}

// --- the first start's mark ----------------------------------------------------------------------

// A user's earlier run stored the window layouts; where the mark of the first start is decides
// whether the start arranges the windows afresh and stores that as the default layout.
class FirstStartMarkTest : public ProgramLifetimeTest {
protected:
    // Each test starts the program itself, on settings of its own.
    void SetUp() override {}

    void startWith(const QByteArray &misc, bool markInOldPlace)
    {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(writeFile(settingsFileName(), misc +
                                                      "[WindowLayouts]\n"
                                                      "numberOfLayous=1\n"
                                                      "layout_0.name=Default\n"
                                                      "layout_0.window.main.left=20\n"
                                                      "layout_0.window.main.top=30\n"
                                                      "layout_0.window.main.width=700\n"
                                                      "layout_0.window.main.height=540\n"
                                                      "layout_0.window.main.visible=1\n"));
        // The old place is the application's default settings file, here a folder of its own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FHome.filePath("old-place"));
        if (markInOldPlace) {
            QSettings old;
            old.setValue(QStringLiteral("Misc/appStateVersion"), QStringLiteral("1"));
            old.sync();
            ASSERT_TRUE(QFileInfo::exists(old.fileName()));
        }
        ProgramLifetimeTest::SetUp();
        if (HasFatalFailure())
            return;
        letTimePass(6);
    }

    QString settingsFileName() const { return FHome.filePath("config/Vantrel/Karvello 8.ini"); }
    QVariant storedValue(const QString &key) const
    {
        QSettings settings(settingsFileName(), QSettings::IniFormat);
        return settings.value(key);
    }
    // The arrangement stores every window's place in the default layout; the stored one holds the
    // main window's only.
    bool arranged() const { return storedValue(QStringLiteral("WindowLayouts/layout_0.window.magnify.left")).isValid(); }
    static QVariant oldPlaceValue() { return QSettings().value(QStringLiteral("Misc/appStateVersion")); }
};

TEST_F(FirstStartMarkTest, AMarkInTheOldPlaceIsTakenOverAndTheStoredLayoutKept)
{
    startWith("", true);
    EXPECT_FALSE(arranged()) << "the first start's arrangement replaced the stored default layout";
    EXPECT_EQ(storedValue(QStringLiteral("Misc/appStateVersion")).toInt(), 1);
    EXPECT_FALSE(oldPlaceValue().isValid());
}

TEST_F(FirstStartMarkTest, TheMarkWithTheOtherSettingsKeepsTheStoredLayout)
{
    startWith("[Misc]\nappStateVersion=1\n", false);
    EXPECT_FALSE(arranged());
    EXPECT_FALSE(oldPlaceValue().isValid());
}

TEST_F(FirstStartMarkTest, AFirstStartArrangesAndKeepsItsMarkWithTheOtherSettings)
{
    startWith("", false);
    EXPECT_TRUE(arranged());
    EXPECT_EQ(storedValue(QStringLiteral("Misc/appStateVersion")).toInt(), 1);
    EXPECT_FALSE(oldPlaceValue().isValid());
}

} // namespace
