#include "core/WaitCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

TWaitCursor::TWaitCursor()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FShown = true;
}

TWaitCursor::~TWaitCursor()
{
    if (FShown)
        QGuiApplication::restoreOverrideCursor();
}
