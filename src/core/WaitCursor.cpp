#include "core/WaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

TWaitCursor::TWaitCursor()
{
    // The cursor belongs to the user interface thread; work elsewhere shows nothing.
    const QCoreApplication *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread())
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FShown = true;
}

TWaitCursor::~TWaitCursor()
{
    if (FShown)
        QGuiApplication::restoreOverrideCursor();
}
