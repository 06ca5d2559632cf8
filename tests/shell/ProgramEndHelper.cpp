// The program as it runs for a user (its own start, main loop and end), with one change made as a
// user would have made it, for the tests of how the program ends when the system ends it. Once
// started it makes a project file, opens it through the program's file queue and changes one
// pixel; then it writes "ready" on its standard output and runs on until it ends.
//   KARVELLO_HELPER_PROGRAM_FOLDER  the shipped files (presets, palettes, ...)
//   KARVELLO_HELPER_PROJECT         the project file to make, open and change
//   KARVELLO_HELPER_BRUSHES         when set: the brush window's brushes are saved to this file,
//                                   then one more brush is added to them and left unsaved

#include "core/MessageProcessingTimer.h"
#include "fileio/BrushContainer.h"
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

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// The pixel the change sets, and its value (the new project is cleared to another).
constexpr int32_t changedX = 5;
constexpr int32_t changedY = 6;
constexpr uint8_t changedValue = 9;

TMainForm *startedMainForm()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TMainForm *>(window); form && form->isVisible() && form->FPostStartUpActionsDone)
            return form;
    return nullptr;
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
    });
    timer->start();
}

// Runs while the application object is made: the timer starts from its event loop.
void changeOnceStarted()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), watchTheStart, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    setProgramFolder(qEnvironmentVariable("KARVELLO_HELPER_PROGRAM_FOLDER"));
    qAddPreRoutine(changeOnceStarted);
    return runApplication(argc, argv);
}
