#include "shell/ui/ProgramEndHandling.h"

#include "canvas/ProjectPlayback.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "fileio/ProjectManager.h"
#include "mainwindow/ui/MainForm.h"
#include "platform/LongWork.h"
#include "platform/TerminationSignals.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/ProgramEnd.h"
#include "tools/ui/DlgBrushContainer.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

const char *const endRequestedProperty = "karvelloEndRequested";

// Whether this is the first request to end; a later one finds the backups made.
bool takeEndRequest(TMainForm &form)
{
    if (applicationClosing || form.property(endRequestedProperty).toBool())
        return false;
    form.setProperty(endRequestedProperty, true);
    return true;
}

// Closes the main form as File > Exit does, the questions answered by nobody. A modal window is
// dismissed first, and the form waits until the event loop the window ran in has ended (levelToLeave:
// the loop level it ran at, 0 for none), so that the code that opened it has gone on before the
// projects go.
void closeWithoutQuestions(const QPointer<TMainForm> &form, int levelToLeave)
{
    if (!form || applicationClosing)
        return;
    const auto later = [&form](int level, int delay) {
        QTimer::singleShot(delay, form, [form, level] { closeWithoutQuestions(form, level); });
    };
    if (QWidget *modal = QApplication::activeModalWidget()) {
        const int level = QThread::currentThread()->loopLevel();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        if (modal->isVisible())
            modal->hide();
        later(level, 0);
        return;
    }
    // Long work that keeps the windows painted runs this from inside itself: it waits for the
    // work to end.
    if (TLongWork::isInRound()) {
        later(levelToLeave, 100);
        return;
    }
    if (levelToLeave > 0 && QThread::currentThread()->loopLevel() >= levelToLeave) {
        later(levelToLeave, 0);
        return;
    }
    if (currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning())
        form->StopBtnClick();
    {
        TUnattendedDialogService unattended;
        const TDialogServiceInstaller installer(&unattended);
        form->close();
    }
    // Refused for now (the start-up still runs): asked again a little later.
    if (form && !applicationClosing)
        later(0, 100);
}

void offerTerminationBackups(TMainForm &form)
{
    QStringList projects;
    const QStringList files = takeTerminationBackups(&projects);
    if (files.isEmpty())
        return;
    if (messageDlg(terminationBackupsQuestion(), mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        if (isBrushContainerBackup(file)) {
            // The brushes go back into the program-wide container, which keeps its own file.
            const QString error = loadBrushContainerBackup(file, takeBrushContainerBackupOwner(file));
            if (!error.isEmpty())
                messageDlg(error, mtError, TMsgDlgButtons{mbOK});
            continue;
        }
        // Each opens as the project it keeps, so that saving it puts the work back in its file.
        if (TProjectManager *manager = projectManager(); manager && !projects.value(i).isEmpty())
            manager->openBackupAs(file, projects[i]);
        form.queueFile(file);
    }
}

} // namespace

TProgramEndHandling::TProgramEndHandling(TMainForm &form)
    : FSignals(std::make_unique<TTerminationSignals>(
          [form = QPointer<TMainForm>(&form)](int signalNumber) {
              writeLogLine(QStringLiteral("Asked to end by signal %1.").arg(signalNumber), true);
              if (form)
                  endProgramOnRequest(*form);
          })),
      FDisplayLoss(std::make_unique<TWindowSystemLoss>([form = QPointer<TMainForm>(&form)] {
          writeLogLine(QStringLiteral("The window system went away."), true);
          // The process is ending: the backups are written without a window or an event.
          setProgressSink(nullptr);
          if (form && takeEndRequest(*form))
              writeTerminationBackups();
      }))
{
    if (!FSignals->isInstalled())
        writeLogLine(QStringLiteral("The program cannot keep its projects when the system ends it."));
}

TProgramEndHandling::~TProgramEndHandling() = default;

bool TProgramEndHandling::isInstalled() const
{
    return FSignals->isInstalled();
}

void endProgramOnRequest(TMainForm &form)
{
    if (!takeEndRequest(form))
        return;
    writeTerminationBackups();
    // From the event loop, not from inside whatever was running when the request came.
    const QPointer<TMainForm> guard(&form);
    QTimer::singleShot(0, &form, [guard] { closeWithoutQuestions(guard, 0); });
}

void installTerminationBackupOffer(TMainForm &form)
{
    if (!terminationBackupsRecorded())
        return;
    // The question waits for the start-up's own windows (splash, tips, new project).
    auto *timer = new QTimer(&form);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, &form, [timer, form = &form] {
        if (applicationClosing) {
            timer->stop();
            return;
        }
        if (!form->FPostStartUpActionsDone || splashWindowExists || QApplication::activeModalWidget())
            return;
        timer->stop();
        timer->deleteLater();
        offerTerminationBackups(*form);
    });
    timer->start();
}
