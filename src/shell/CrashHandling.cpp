#include "shell/CrashHandling.h"

#include "core/DialogService.h"
#include "core/Log.h"
#include "fileio/ProjectManager.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <exception>

namespace {

bool crashBeingHandled = false;

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

[[noreturn]] void terminateHandler()
{
    if (onApplicationThread())
        handleCrash();
    else
        writeLogLine(QStringLiteral("The program ended on an error in a background task."), true);
    std::abort();
}

} // namespace

QString crashMessageText()
{
    return QStringLiteral("We are sorry, but an internal error occurred.\r\n\r\n"
                          "When you hit OK then an emergency backup is created for every project that has "
                          "unsaved changes so that you should not lose any work.\r\n\r\n"
                          "The application can continue if you want, but if this problem persists then you "
                          "should close and restart it.");
}

void handleCrash()
{
    if (crashBeingHandled)
        return;
    crashBeingHandled = true;
    try {
        messageDlg(crashMessageText(), mtError, TMsgDlgButtons{mbOK});
    } catch (...) {
        // The box is a courtesy; the backup below is what matters.
    }
    try {
        if (TProjectManager *manager = projectManager())
            manager->emergencyBackup();
    } catch (...) {
        // Nothing more can be done for the projects.
    }
    crashBeingHandled = false;
}

void handleEscapedException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        writeLogLine(QStringLiteral("Unhandled error: ") + QString::fromLocal8Bit(exception.what()), true);
    } catch (...) {
        writeLogLine(QStringLiteral("Unhandled error."), true);
    }
    handleCrash();
}

void installTerminateHandler()
{
    std::set_terminate(terminateHandler);
}
