// The program as it runs for a user (its own start, main loop and end), with one change made as a
// user would have made it, for the tests of how the program ends when the system ends it and of
// what a second start does while it runs. Once started it makes a project file, opens it through
// the program's file queue and changes one pixel; then it writes "ready" on its standard output
// and runs on until it ends.
//   KARVELLO_HELPER_PROGRAM_FOLDER  the shipped files (presets, palettes, ...)
//   KARVELLO_HELPER_PROJECT         the project file to make, open and change
//   KARVELLO_HELPER_HOLD_SAVE       set: then saves the project, and once the archive is written
//                                   writes "saving" and waits for a line on its standard input
//                                   before it completes the save and writes "saved"
//   KARVELLO_HELPER_BRUSHES         when set: the brush window's brushes are saved to this file,
//                                   then one more brush is added to them and left unsaved
//   KARVELLO_HELPER_ANSWER_BOXES    set: a message box is written out as "asked: " and its text on
//                                   one line; the button to press ("retry", "ignore", "cancel")
//                                   is read from a line of standard input
// Once ready, every later change of the current project is written as "current: " and its file.
// With KARVELLO_HELPER_CUT_SAVE set to a file name it does nothing of that: it packs an archive
// into that file as a save packs its archive (the archive library writes a temporary file beside
// it, which replaces it when complete), writes "writing" once part of it is written, and waits
// there to be ended.

#include "core/MessageProcessingTimer.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "shell/ui/ApplicationMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include <unistd.h>
#include <zip.h>

namespace {

// The pixel the change sets, and its value (the new project is cleared to another).
constexpr int32_t changedX = 5;
constexpr int32_t changedY = 6;
constexpr uint8_t changedValue = 9;

void reportCurrentProject();

TMainForm *startedMainForm()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TMainForm *>(window); form && form->isVisible() && form->FPostStartUpActionsDone)
            return form;
    return nullptr;
}

// A save that stops once its archive is written, until the test lets it go on.
void saveWaitingInTheMiddle(const QString &fileName)
{
    setProjectSaveFaultHookForTests([](const QString &stage) {
        if (stage == QLatin1String("archive")) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return QStringLiteral("the test went away");
        }
        return QString();
    });
    const QString error = projectManager()->save(currentProject, fileName, true);
    setProjectSaveFaultHookForTests({});
    std::fputs(error.isEmpty() ? "saved\n" : "save failed\n", stdout);
    std::fflush(stdout);
}

// Packs an archive into the file, and waits to be ended once part of it is written.
int writeUntilEnded(const QString &fileName)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return 1;
    // A member that does not pack small, so that it is written in many pieces.
    static QByteArray member(4 << 20, '\0');
    uint32_t state = 12345;
    for (char &byte : member) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    zip_source_t *source = zip_source_buffer(archive, member.constData(), zip_uint64_t(member.size()), 0);
    if (!source || zip_file_add(archive, "member", source, ZIP_FL_ENC_UTF_8) < 0)
        return 1;
    zip_register_progress_callback_with_state(
        archive, 0.0,
        [](zip_t *, double progress, void *) {
            if (progress <= 0.1)
                return;
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        },
        nullptr, nullptr);
    zip_close(archive);
    return 1;
}

void watchTheStart()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, step = 0]() mutable {
        const QString fileName = qEnvironmentVariable("KARVELLO_HELPER_PROJECT");
        TMainForm *form = startedMainForm();
        if (!form)
            return;
        if (step == 0) {
            TProject *made = projectManager()->createNewProject(32, 24, 1, false, false);
            if (!made || !projectManager()->save(made, fileName, true).isEmpty()) {
                std::fputs("failed to make the project\n", stdout);
                std::fflush(stdout);
                timer->stop();
                return;
            }
            projectManager()->deleteProject(made);
            form->queueFile(fileName);
            step = 1;
            return;
        }
        if (!currentProject || currentProject->fileName() != fileName)
            return;
        TProjectLayer &layer = *currentProject->getLayerStack().layers().front();
        layer.framePlanes()->getFrame(fctIndexedColor, currentProject->getActiveFrameIndex())
            ->setPixel(changedX, changedY, changedValue);
        currentProject->backupActiveFrameData();
        currentProject->setUnsavedChanges(true);
        if (const QString brushFile = qEnvironmentVariable("KARVELLO_HELPER_BRUSHES"); !brushFile.isEmpty()) {
            TBrushContainer *brushes = globalBrushContainer();
            TBitmapBrush brush;
            if (!brushes || !brushes->saveToFile(brushFile).isEmpty() ||
                !brush.resize(3, 2, 1, TPlaneTypeSet{fctIndexedColor})) {
                std::fputs("failed to make the brushes\n", stdout);
                std::fflush(stdout);
                timer->stop();
                return;
            }
            brush.getFrame(fctIndexedColor, 1)->fill(changedValue);
            brushes->addEntry(brush);
        }
        timer->stop();
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        reportCurrentProject();
        if (qEnvironmentVariableIsSet("KARVELLO_HELPER_HOLD_SAVE"))
            saveWaitingInTheMiddle(fileName);
    });
    timer->start();
}

void reportCurrentProject()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [reported = currentProject ? currentProject->fileName() : QString()]() mutable {
        const QString fileName = currentProject ? currentProject->fileName() : QString();
        if (fileName == reported)
            return;
        reported = fileName;
        std::fputs(("current: " + fileName + '\n').toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    });
    timer->start();
}

// Answers the message boxes as the test says, from their own event loop.
void answerBoxes()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        std::fputs(("asked: " + box->text().simplified() + '\n').toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        char line[32] = {};
        if (!std::fgets(line, sizeof line, stdin))
            return;
        const QByteArray choice = QByteArray(line).trimmed();
        const QMessageBox::StandardButton button = choice == "retry"    ? QMessageBox::Retry
                                                   : choice == "ignore" ? QMessageBox::Ignore
                                                                        : QMessageBox::Cancel;
        if (QAbstractButton *pressed = box->button(button))
            pressed->click();
        else
            box->reject();
    });
    timer->start();
}

// Runs while the application object is made: the timer starts from its event loop.
void changeOnceStarted()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), watchTheStart, Qt::QueuedConnection);
    if (qEnvironmentVariableIsSet("KARVELLO_HELPER_ANSWER_BOXES"))
        QMetaObject::invokeMethod(QCoreApplication::instance(), answerBoxes, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const QString cut = qEnvironmentVariable("KARVELLO_HELPER_CUT_SAVE"); !cut.isEmpty())
        return writeUntilEnded(cut);
    setProgramFolder(qEnvironmentVariable("KARVELLO_HELPER_PROGRAM_FOLDER"));
    qAddPreRoutine(changeOnceStarted);
    return runApplication(argc, argv);
}
