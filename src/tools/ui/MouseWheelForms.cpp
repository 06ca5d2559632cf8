/*
 * Hands the wheel code two callbacks that look up the windows at the moment they are called, and
 * withdraws them by registering an empty set.
 */
#include "tools/ui/MouseWheelForms.h"

#include <QApplication>
#include <QCursor>
#include <QVariant>
#include <QWidget>

#include "tools/MouseWheelProcessing.h"

void registerMouseWheelForms()
{
    TMouseWheelFormQueries queries;
    queries.formUnderMouseHasOwnWheelHandling = [] {
        QWidget *form = QApplication::activeModalWidget();
        if (!form)
            form = QApplication::topLevelAt(QCursor::pos());
        // form is still null here when no window of this application is under the cursor.
        return hasMouseWheelHandler(form);
    };
    queries.isModalFormOpen = [] { return QApplication::activeModalWidget() != nullptr; };
    registerMouseWheelFormQueries(std::move(queries));
}

void unregisterMouseWheelForms()
{
    registerMouseWheelFormQueries({});
}
